#pragma once

#include "core/state_holder.h"
#include "features/connection/logic/connection_service.h"
#include "features/security/logic/security_service.h"
#include "features/transfer/logic/transfer_control.h"

#include <QCoroTask>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>

namespace tarnquill {

class DeviceIdNotifier;
class DownloadPathNotifier;
class HttpServerService;
class WebSocketService;
class DeviceNameNotifier;
class IdentityKey;
class TrustedDevicesNotifier;

enum class ConnectionStatus { disconnected, connecting, connected, error };

// The published state of the session. Replaced whole on every change.
struct ConnectionState
{
    ConnectionStatus status = ConnectionStatus::disconnected;
    // The peer's address from the moment the socket connects, its device id once its
    // identity has arrived.
    std::optional<QString> connectedDeviceId;
    std::optional<QString> remoteDeviceName;
    std::optional<QString> pairingCode;
    bool isPaired = false;
    // The peer proved this session is its own with its long-lived identity key.
    bool isIdentityVerified = false;
    std::optional<QString> webAccessUrl;
    std::optional<QString> authToken;
    std::optional<QString> errorMessage;

    bool operator==(const ConnectionState &) const = default;
};

// The session controller: starts the listener, runs the key exchange on every connection,
// exchanges identities, decides whether the peer is trusted or must confirm the code,
// dispatches the control messages, and publishes the outcome as a ConnectionState.
class ConnectionNotifier : public Notifier<ConnectionState>
{
    Q_OBJECT
public:
    static constexpr int resetNoticeLimitMs = 750;
    static constexpr int resetGraceMs = 120;
    static constexpr char unknownDeviceName[] = "Unknown Device";

    struct Dependencies
    {
        quint16 sessionPort = 5000;
        quint16 portalPort = 8080;
        DeviceIdNotifier &deviceId;
        DeviceNameNotifier &deviceName;
        TrustedDevicesNotifier &trustedDevices;
        const IdentityKey &identity;
        DownloadPathNotifier &downloadPath;
        quint16 webSocketPort = 8081;
        QHostAddress listenAddress = QHostAddress(QHostAddress::AnyIPv4);
        QString portalFontUrl;
    };

    explicit ConnectionNotifier(Dependencies dependencies, QObject *parent = nullptr);
    ~ConnectionNotifier() override;

    // The transfer controller, once there is one; until then transfer messages are logged
    // and dropped.
    void setTransferControl(TransferControl *transfer) { _transfer = transfer; }

    // Connects out; failures land in the state, never thrown.
    QCoro::Task<void> connectTo(QString host, quint16 port);
    // Seals the object when the session is secure and waits until it has been sent.
    QCoro::Task<void> sendJson(nlohmann::ordered_json object);
    // The local user accepted the code. Throws std::logic_error before the peer's identity
    // has arrived.
    QCoro::Task<void> confirmPairing();
    void disconnect();
    // Tells the peer, tears the session down and listens again. Throws std::runtime_error
    // when the listener cannot be bound again.
    QCoro::Task<void> resetConnection();
    void closeActiveSocket();

    void setTransferMode(bool on);
    std::shared_ptr<TransferPacketStream> prepareTransferPacketStream();
    bool checkSelfReachability() const;

    bool isPaired() const { return state().isPaired; }
    bool isSecure() const { return _security.isSecure(); }
    bool canRegisterTrustedDevice() const { return isSecure() && state().connectedDeviceId.has_value(); }
    QTcpSocket *activeSocket() const;
    SecurityService &security() { return _security; }
    // The port the listener is bound to, or 0.
    quint16 sessionPort() const;
    // The ports the web portal and the WebSocket entry serve on, or 0 while they do not.
    quint16 portalPort() const;
    quint16 webSocketPort() const;
    // The folder the web portal receives into, once it runs.
    QString portalRoot() const;

    // The latest local addresses (from the address watcher); refreshes the web address.
    void setLocalAddresses(const QStringList &addresses);

    // The host part of the portal's address: the first address that is not a loopback
    // name, else the first, else "localhost".
    static QString webAccessHost(const QStringList &addresses);
    // Eight characters from A-Z, a-z, 0-9, drawn uniformly by the secure random source.
    static QString generateToken();

signals:
    void listenerStarted();

private:
    void _start();
    void _startTcpServer();
    void _startWebServers();
    void _startWsServer();
    void _startHttpServer();
    void _handleWebSocketPacket(const Packet &packet);
    void _onConnected(QTcpSocket *socket);
    void _onDisconnected();
    void _onError(const QString &error);
    bool _isTransferBusy() const;
    void _sendHandshake();
    void _handlePacket(const Packet &packet);
    bool _handlePlainBusyResponse(const Packet &packet);
    QCoro::Task<void> _sendIdentity();
    void _handleProtocolMessage(const nlohmann::ordered_json &message);
    void _handleIdentity(const nlohmann::ordered_json &message);
    void _handlePairingResponse(const nlohmann::ordered_json &message);
    void _trustPeer(const QString &keyHash);
    void _updateWebAccessUrl();
    void _resetSecureChannel();
    void _clearPeer(ConnectionState &next) const;
    template <typename Change> void _update(Change &&change)
    {
        ConnectionState next = state();
        change(next);
        setState(std::move(next));
    }

    struct PagedTransferRequest
    {
        QString sessionId;
        qint64 totalCount = 0;
        IncomingTransferRequest request;
    };

    Dependencies _deps;
    SecurityService _security;
    std::unique_ptr<ConnectionService> _connectionService;
    TransferControl *_transfer = nullptr;
    bool _isTransferMode = false;
    std::map<QString, PagedTransferRequest> _pendingPagedRequests;
    std::optional<QString> _webPortalToken;
    std::unique_ptr<WebSocketService> _webSocketService;
    std::unique_ptr<HttpServerService> _webPortalServer;
    QStringList _localAddresses;
    // The key hash that identifies the current peer for the trusted store, once its
    // identity has arrived.
    std::optional<QString> _peerKeyHash;
};

} // namespace tarnquill
