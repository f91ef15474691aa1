#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <QCoroTask>
#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>

namespace tarnquill {

class ActiveLocalization;
class AppLocalizations;
class ConnectionNotifier;
class DownloadPathNotifier;
class StandardFolders;
class TransferNotifier;
class UseDefaultPathNotifier;

// The incoming-transfer prompt: who sends what, into which folder, and the answer. Opens
// when an offer waits for this user (not one taken automatically), closes when it is
// answered or goes away. Accepting may first ask for a folder, and asks again when files
// already exist there (skip or overwrite them).
class ReceiptPrompt : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool open READ isOpen NOTIFY changed)
    // An offer still waits, but the prompt was put away: the download button brings it back.
    Q_PROPERTY(bool hidden READ isHidden NOTIFY changed)
    // Brought back by that button: shown over the screen without darkening it.
    Q_PROPERTY(bool transparentBarrier READ transparentBarrier NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    // One {name, size} per offered file, the size as text.
    Q_PROPERTY(QVariantList files READ files NOTIFY changed)
    Q_PROPERTY(QString folder READ folder NOTIFY changed)
    Q_PROPERTY(bool rememberFolder READ rememberFolder WRITE setRememberFolder NOTIFY changed)
    Q_PROPERTY(bool accepting READ isAccepting NOTIFY changed)
    Q_PROPERTY(bool conflictOpen READ isConflictOpen NOTIFY changed)
    Q_PROPERTY(QString conflictMessage READ conflictMessage NOTIFY changed)
public:
    static constexpr char timeoutText[] = "Accept transfer timed out. Keep both apps open and try again.";

    struct Dependencies
    {
        TransferNotifier &transfer;
        ConnectionNotifier &connection;
        DownloadPathNotifier &downloadPath;
        UseDefaultPathNotifier &useDefaultPath;
        const StandardFolders &folders;
        ActiveLocalization &texts;
        std::chrono::milliseconds acceptLimit{25000};
    };

    explicit ReceiptPrompt(Dependencies dependencies, QObject *parent = nullptr);

    // The texts of an offer, for any count of files.
    static QString badgeText(int fileCount, const AppLocalizations &texts);
    static QString subtitleText(int fileCount, qint64 totalBytes, const QString &routeLabel,
                                const AppLocalizations &texts);
    static QString conflictText(const QStringList &names, const AppLocalizations &texts);
    // Every conflicting name skipped ("skip") or overwritten ({"action": "overwrite"}).
    static nlohmann::ordered_json conflictActions(const QStringList &names, bool overwrite);

    bool isOpen() const { return _open; }
    bool isHidden() const { return _hidden; }
    bool transparentBarrier() const { return _transparentBarrier; }
    QString badge() const { return _badge; }
    QString deviceName() const { return _deviceName; }
    QString subtitle() const { return _subtitle; }
    QVariantList files() const { return _files; }
    QString folder() const { return _folder; }
    bool rememberFolder() const { return _remember; }
    void setRememberFolder(bool remember);
    bool isAccepting() const { return _accepting; }
    bool isConflictOpen() const { return _conflictOpen; }
    QString conflictMessage() const { return _conflictMessage; }

    // Puts the prompt away without answering (Escape); not while an answer is under way.
    Q_INVOKABLE void hide();
    // The download button: the prompt again, for the offer that still waits.
    Q_INVOKABLE void reopen();
    Q_INVOKABLE void decline();
    Q_INVOKABLE void accept();
    // The folder picker's answer: a local path or a file URL; an empty text is a cancel.
    Q_INVOKABLE void folderChosen(const QString &folder);
    // The conflict dialog's answer: "skip", "overwrite" or "cancel".
    Q_INVOKABLE void resolveConflicts(const QString &choice);

signals:
    void changed();
    // Accepting needs a folder first: open the folder picker.
    void folderPickerRequested();
    // The files are coming: show the progress screen.
    void progressRequested();

private:
    void _onTransferChanged();
    void _openFor();
    void _close();
    void _loadDefaultPath();
    QCoro::Task<void> _accept(std::optional<nlohmann::ordered_json> actions);
    void _afterAcceptance(bool fromConflictDialog);

    Dependencies _deps;
    bool _open = false;
    bool _hidden = false;
    bool _transparentBarrier = false;
    QString _badge;
    QString _deviceName;
    QString _subtitle;
    QVariantList _files;
    QString _folder;
    bool _remember = false;
    bool _accepting = false;
    bool _acceptAfterPick = false;
    bool _conflictOpen = false;
    QString _conflictMessage;
    QStringList _conflicts;
};

} // namespace tarnquill
