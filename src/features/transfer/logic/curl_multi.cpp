#include "features/transfer/logic/curl_multi.h"

#include "core/signal_waiter.h"

#include <QPointer>
#include <QSocketNotifier>

#include <mutex>

namespace tarnquill {

CurlMulti::CurlMulti(QObject *parent) : QObject(parent)
{
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _multi = curl_multi_init();
    curl_multi_setopt(_multi, CURLMOPT_SOCKETFUNCTION, &CurlMulti::onSocket);
    curl_multi_setopt(_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(_multi, CURLMOPT_TIMERFUNCTION, &CurlMulti::onTimer);
    curl_multi_setopt(_multi, CURLMOPT_TIMERDATA, this);
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, [this] { _act(CURL_SOCKET_TIMEOUT, 0); });
}

CurlMulti::~CurlMulti()
{
    for (auto &[socket, watch] : _watches)
        retire(watch);
    auto pending = std::move(_pending);
    _pending.clear();
    for (auto &[easy, waiting] : pending) {
        curl_multi_remove_handle(_multi, easy);
        *waiting.result = CURLE_ABORTED_BY_CALLBACK;
        waiting.waiter->finish(0);
    }
    curl_multi_cleanup(_multi);
    _watches.clear();
}

QCoro::Task<CURLcode> CurlMulti::perform(CURL *easy)
{
    SignalWaiter waiter;
    CURLcode result = CURLE_OK;
    _pending[easy] = Pending{&waiter, &result};
    const CURLMcode added = curl_multi_add_handle(_multi, easy);
    if (added != CURLM_OK) {
        _pending.erase(easy);
        co_return CURLE_FAILED_INIT;
    }
    co_await waiter.result();
    co_return result;
}

void CurlMulti::retire(Watch &watch)
{
    watch.read.reset();
    watch.write.reset();
}

int CurlMulti::onSocket(CURL *, curl_socket_t socket, int what, void *self, void *)
{
    auto *multi = static_cast<CurlMulti *>(self);
    if (what == CURL_POLL_REMOVE) {
        const auto it = multi->_watches.find(socket);
        if (it != multi->_watches.end()) {
            retire(it->second);
            multi->_watches.erase(it);
        }
        return 0;
    }
    // Fresh notifiers on every change: a descriptor number curl closed may come back for
    // a new socket, and a notifier left from the old one would never fire for it.
    Watch &watch = multi->_watches[socket];
    retire(watch);
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) {
        watch.read = std::make_unique<QSocketNotifier>(qintptr(socket), QSocketNotifier::Read);
        connect(watch.read.get(), &QSocketNotifier::activated, multi,
                [multi, socket] { multi->_act(socket, CURL_CSELECT_IN); });
    }
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) {
        watch.write = std::make_unique<QSocketNotifier>(qintptr(socket), QSocketNotifier::Write);
        connect(watch.write.get(), &QSocketNotifier::activated, multi,
                [multi, socket] { multi->_act(socket, CURL_CSELECT_OUT); });
    }
    return 0;
}

int CurlMulti::onTimer(CURLM *, long timeoutMs, void *self)
{
    auto *multi = static_cast<CurlMulti *>(self);
    if (timeoutMs < 0)
        multi->_timer.stop();
    else
        multi->_timer.start(int(timeoutMs)); // 0: as soon as the event loop turns
    return 0;
}

void CurlMulti::_act(curl_socket_t socket, int events)
{
    QPointer<CurlMulti> self(this);
    int running = 0;
    curl_multi_socket_action(_multi, socket, events, &running);
    if (self)
        _collect();
}

void CurlMulti::_collect()
{
    int left = 0;
    while (CURLMsg *message = curl_multi_info_read(_multi, &left)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CURL *easy = message->easy_handle;
        const CURLcode code = message->data.result;
        curl_multi_remove_handle(_multi, easy);
        const auto it = _pending.find(easy);
        if (it == _pending.end())
            continue;
        *it->second.result = code;
        SignalWaiter *waiter = it->second.waiter;
        _pending.erase(it);
        waiter->finish(0);
    }
}

} // namespace tarnquill
