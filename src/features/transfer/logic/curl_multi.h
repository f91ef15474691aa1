#pragma once

#include <QObject>
#include <QTimer>

#include <QCoroTask>

#include <curl/curl.h>

#include <map>
#include <memory>

class QSocketNotifier;

namespace tarnquill {

class SignalWaiter;

// libcurl's multi interface driven by the Qt event loop: curl tells which sockets to watch
// and when to wake it; QSocketNotifier and a QTimer do the watching. Transfers run side
// by side on this thread, and connections are kept for reuse between them.
class CurlMulti : public QObject
{
    Q_OBJECT
public:
    explicit CurlMulti(QObject *parent = nullptr);
    // Pending transfers end with CURLE_ABORTED_BY_CALLBACK; kept connections are closed.
    ~CurlMulti() override;

    // Runs the easy handle to its end and gives curl's result. The handle stays the
    // caller's.
    QCoro::Task<CURLcode> perform(CURL *easy);

private:
    struct Watch
    {
        std::unique_ptr<QSocketNotifier> read;
        std::unique_ptr<QSocketNotifier> write;
    };

    static void retire(Watch &watch);
    static int onSocket(CURL *easy, curl_socket_t socket, int what, void *self, void *);
    static int onTimer(CURLM *multi, long timeoutMs, void *self);
    void _act(curl_socket_t socket, int events);
    void _collect();

    CURLM *_multi = nullptr;
    QTimer _timer;
    std::map<curl_socket_t, Watch> _watches;
    struct Pending
    {
        SignalWaiter *waiter;
        CURLcode *result;
    };
    std::map<CURL *, Pending> _pending;
};

} // namespace tarnquill
