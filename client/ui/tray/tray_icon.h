#pragma once

#include <QColor>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWindow>
#include <functional>
#include <memory>

class Providers;
class QAction;
class TunnelController;

// The program's icon in the system tray: the tunnel's state as its colour, the speeds in its
// tooltip, and a menu that connects or disconnects the last profile, shows the window and
// quits. While a tray shows it, closing the window with a tunnel up or coming up hides the
// window instead and says so once a run; without a tray, closing behaves as before.
class TrayIcon : public QObject {
    Q_OBJECT

  public:
    struct Hooks {
        // Brings the window up: shown, raised and active.
        std::function<void()> showWindow;
        // Ends the program; none: QCoreApplication::quit.
        std::function<void()> quit = {};
    };

    TrayIcon(Providers& providers, QWindow& window, Hooks hooks, QObject* parent = nullptr);
    ~TrayIcon() override;

    // A tray host shows the icon now.
    bool inTray() const;
    // Leaves the window hidden with the program running in the tray (starting minimised).
    void keepHidden();
    void showWindow();

    QSystemTrayIcon& icon() { return _icon; }
    QMenu& menu() { return _menu; }

  signals:
    // The window was closed while the tunnel is up and the program goes on in the tray.
    void keptRunning();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void _refresh();
    void _actOnConnection();
    QString _lastProfileName() const;
    bool _tunnelWanted() const;

    Providers& _providers;
    QPointer<QWindow> _window;
    Hooks _hooks;
    std::shared_ptr<TunnelController> _tunnel;
    QMenu _menu;
    QSystemTrayIcon _icon;
    QColor _iconColour;  // of the icon shown; none before the first
    QAction* _connection = nullptr;
    // The profile the tunnel last used in this run; the stored one may be read before it.
    QString _lastSeenId;
    bool _told = false;
};
