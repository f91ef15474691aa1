#include "features/transfer/logic/curl_multi.h"

#include "core/signal_waiter.h"

#include <QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnquill {

namespace {

// Workers still saying goodbye to their servers. The process waits a moment for them on
// its way out, so none is cut off inside curl while the libraries are being torn down.
class Workers
{
public:
    ~Workers()
    {
        std::unique_lock lock(_mutex);
        _idle.wait_for(lock, std::chrono::seconds(2), [this] { return _running == 0; });
    }
    void started()
    {
        std::lock_guard lock(_mutex);
        ++_running;
    }
    void ended()
    {
        std::lock_guard lock(_mutex);
        --_running;
        _idle.notify_all();
    }

private:
    std::mutex _mutex;
    std::condition_variable _idle;
    int _running = 0;
};

Workers &workers()
{
    static Workers instance;
    return instance;
}

} // namespace

// What the worker needs to reach its owner, which may go first.
struct CurlMulti::Link
{
    std::mutex mutex;
    CurlMulti *owner = nullptr;

    void report(CURL *easy, CURLcode code)
    {
        std::lock_guard lock(mutex);
        if (!owner)
            return;
        CurlMulti *target = owner;
        QMetaObject::invokeMethod(target, [target, easy, code] { target->_finished(easy, code); }, Qt::QueuedConnection);
    }
};

// The worker: a plain curl_multi_perform / curl_multi_poll loop on a thread of its own.
// Every turn runs every transfer, so none waits for a socket event after curl changed
// its mind about what it waits for. New transfers and the stop come in through a queue
// and curl_multi_wakeup.
class CurlMulti::Engine
{
public:
    explicit Engine(std::shared_ptr<Link> link) : _link(std::move(link)), _multi(curl_multi_init()) {}

    // Wake-ups happen under the queue's lock, so the worker never frees the multi handle
    // while one is under way.
    void add(CURL *easy, std::shared_ptr<void> keepAlive)
    {
        std::lock_guard lock(_queueMutex);
        _incoming.emplace_back(easy, std::move(keepAlive));
        curl_multi_wakeup(_multi);
    }

    void stop()
    {
        std::lock_guard lock(_queueMutex);
        _stopping = true;
        curl_multi_wakeup(_multi);
    }

    void run()
    {
        while (!_stopping) {
            _takeIncoming();
            int running = 0;
            curl_multi_perform(_multi, &running);
            _collect();
            // curl shortens the wait to its own next deadline.
            curl_multi_poll(_multi, nullptr, 0, running > 0 ? busyPollMs : idlePollMs, nullptr);
        }
        // curl lets go of every handle before their owners are released, then says QUIT on
        // the kept connections.
        _takeIncoming();
        auto transfers = std::move(_transfers);
        _transfers.clear();
        for (auto &[easy, keepAlive] : transfers) {
            curl_multi_remove_handle(_multi, easy);
            _link->report(easy, CURLE_ABORTED_BY_CALLBACK);
        }
        std::lock_guard lock(_queueMutex);
        curl_multi_cleanup(_multi);
    }

private:
    static constexpr int busyPollMs = 100;
    static constexpr int idlePollMs = 10000;

    void _takeIncoming()
    {
        std::vector<std::pair<CURL *, std::shared_ptr<void>>> incoming;
        {
            std::lock_guard lock(_queueMutex);
            incoming.swap(_incoming);
        }
        for (auto &[easy, keepAlive] : incoming) {
            if (curl_multi_add_handle(_multi, easy) != CURLM_OK) {
                _link->report(easy, CURLE_FAILED_INIT);
                continue;
            }
            _transfers.emplace(easy, std::move(keepAlive));
        }
    }

    void _collect()
    {
        int left = 0;
        while (CURLMsg *message = curl_multi_info_read(_multi, &left)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            CURL *easy = message->easy_handle;
            const CURLcode code = message->data.result;
            curl_multi_remove_handle(_multi, easy);
            // Reported before the keep-alive goes: the owner still holds its own share.
            _link->report(easy, code);
            _transfers.erase(easy);
        }
    }

    std::shared_ptr<Link> _link;
    CURLM *_multi;
    std::atomic<bool> _stopping{false};
    std::mutex _queueMutex;
    std::vector<std::pair<CURL *, std::shared_ptr<void>>> _incoming;
    std::map<CURL *, std::shared_ptr<void>> _transfers;
};

CurlMulti::CurlMulti(QObject *parent) : QObject(parent), _link(std::make_shared<Link>())
{
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _link->owner = this;
    auto engine = std::make_shared<Engine>(_link);
    _engine = engine;
    // Detached: the thread holds its engine and ends on its own after stop().
    workers().started();
    std::thread([engine] {
        engine->run();
        workers().ended();
    }).detach();
}

CurlMulti::~CurlMulti()
{
    {
        std::lock_guard lock(_link->mutex);
        _link->owner = nullptr;
    }
    auto pending = std::move(_pending);
    _pending.clear();
    for (auto &[easy, waiting] : pending) {
        waiting.waiter->finish(0); // no result: the transfer was abandoned
    }
    // The worker winds down on its own: saying QUIT may wait on the network, and nothing
    // here should.
    _engine->stop();
}

QCoro::Task<std::optional<CURLcode>> CurlMulti::perform(CURL *easy, std::shared_ptr<void> keepAlive)
{
    SignalWaiter waiter;
    std::optional<CURLcode> result;
    _pending[easy] = Pending{&waiter, &result};
    // Should the caller drop this wait, the entry must not outlive the waiter.
    struct Forget
    {
        QPointer<CurlMulti> multi;
        CURL *easy;
        ~Forget()
        {
            if (multi)
                multi->_pending.erase(easy);
        }
    } forget{this, easy};
    _engine->add(easy, std::move(keepAlive));
    co_await waiter.result();
    co_return result;
}

void CurlMulti::_finished(CURL *easy, CURLcode code)
{
    const auto it = _pending.find(easy);
    if (it == _pending.end())
        return;
    *it->second.result = code;
    SignalWaiter *waiter = it->second.waiter;
    _pending.erase(it);
    waiter->finish(0);
}

} // namespace tarnquill
