#pragma once

#include <QObject>

#include <QCoroTask>

#include <curl/curl.h>

#include <map>
#include <memory>
#include <optional>

namespace tarnquill {

class SignalWaiter;

// libcurl's multi interface on a thread of its own. curl's FTP code waits for some replies
// (the "226" after an upload, the answer to QUIT) in a blocking loop; on its own thread
// that wait never freezes the window, nor a server that shares our event loop. Transfers
// run side by side, and connections are kept for reuse between them.
//
// Everything curl calls back (read, write, progress) runs on the worker thread while the
// transfer is on; results come back to the owner's thread through its event loop.
class CurlMulti : public QObject
{
    Q_OBJECT
public:
    explicit CurlMulti(QObject *parent = nullptr);
    // Pending transfers end at once without a result; the worker removes them, closes the
    // kept connections and ends by itself.
    ~CurlMulti() override;

    // Runs the easy handle to its end and gives curl's result, or nothing when this object
    // went first (curl may then still be using the handle: leave it alone). `keepAlive`
    // owns the handle and whatever its callbacks use; the worker holds it until curl has
    // let go of the handle.
    QCoro::Task<std::optional<CURLcode>> perform(CURL *easy, std::shared_ptr<void> keepAlive);

private:
    class Engine;
    struct Link;

    void _finished(CURL *easy, CURLcode code);

    struct Pending
    {
        SignalWaiter *waiter;
        std::optional<CURLcode> *result;
    };
    std::shared_ptr<Link> _link;
    std::shared_ptr<Engine> _engine;
    std::map<CURL *, Pending> _pending;
};

} // namespace tarnquill
