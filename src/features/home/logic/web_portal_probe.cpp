#include "features/home/logic/web_portal_probe.h"

#include "core/signal_waiter.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>

namespace tarnquill {

namespace {

const QString timedOut = QStringLiteral("Connection timed out");

} // namespace

QCoro::Task<WebPortalAvailability> checkWebPortalAvailability(QUrl url, std::chrono::milliseconds limit)
{
    // "Disconnected" is what a peer without an address shows; it names no host either, and
    // asking the name service about it would only send a query off this network.
    const QString host = url.host().trimmed();
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || host.compare(QLatin1String("disconnected"), Qt::CaseInsensitive) == 0)
        co_return WebPortalAvailability{false, QStringLiteral("Missing host address")};

    // A client of its own for this one question: dropping it closes whatever it opened.
    auto manager = std::make_unique<QNetworkAccessManager>();
    // The peer is on the local network; a proxy could only get in the way.
    manager->setProxy(QNetworkProxy::NoProxy);
    QNetworkRequest request(url);
    request.setTransferTimeout(int(limit.count()));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    std::unique_ptr<QNetworkReply> reply(manager->get(request));
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [raw = reply.get()] { raw->readAll(); });

    SignalWaiter waiter{limit * 3};
    waiter.finishOn(reply.get(), &QNetworkReply::finished, 0);
    const int outcome = co_await waiter.result();
    if (outcome == SignalWaiter::timedOut) {
        reply->abort();
        co_return WebPortalAvailability{false, timedOut};
    }

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        co_return SendFlowRules::availabilityOfStatus(status.toInt());
    switch (reply->error()) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError: // what the transfer time-out reports
        co_return WebPortalAvailability{false, timedOut};
    default:
        co_return WebPortalAvailability{false, reply->errorString()};
    }
}

} // namespace tarnquill
