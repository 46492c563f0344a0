/*
 * Keeps a system tray icon in step with the tunnel and lets the window close into it. Changes of
 * the tunnel's view, the settings or the profiles go to _refresh, which works out the colour,
 * tooltip and connection entry again. An event filter on the window turns a close into a hide
 * while the tunnel is wanted and a tray is there. keepHidden switches off Qt's quitting on the
 * last closed window and showWindow switches it back on, so the window should be hidden and shown
 * through these two.
 */
#include "ui/tray/tray_icon.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>

#include "app/providers.h"
#include "ui/tray/tray_look.h"

namespace {

// Shown once a run, the first time the window is closed with the tunnel up.
const QString kKeptRunningText = QStringLiteral("隧道仍在运行，Nerova 在托盘中继续工作。");

// The arguments are taken by value so that they live as long as the coroutine: the tunnel stays
// alive over the wait, and the QPointer becomes null if the tray icon is destroyed meanwhile.
QCoro::Task<> connectLast(std::shared_ptr<TunnelController> tunnel, QPointer<TrayIcon> tray) {
    const bool started = co_await tunnel->reconnect();
    // Nothing to connect with (no stored profile or password): the window asks for it.
    if (!started && tray) tray->showWindow();
}

}  // namespace

TrayIcon::TrayIcon(Providers& providers, QWindow& window, Hooks hooks, QObject* parent)
    : QObject(parent),
      _providers(providers),
      _window(&window),
      _hooks(std::move(hooks)),
      _tunnel(providers.tunnelProvider().read()) {
    // The text stays empty until _refresh sets it at the end of the constructor.
    _connection = _menu.addAction(QString(), this, &TrayIcon::_actOnConnection);
    _connection->setObjectName(QStringLiteral("connection"));
    _menu.addSeparator();
    _menu.addAction(QStringLiteral("显示窗口"), this, &TrayIcon::showWindow)
        ->setObjectName(QStringLiteral("show"));
    _menu.addAction(QStringLiteral("退出"), this, [this] {
             if (_hooks.quit) {
                 _hooks.quit();
             } else {
                 QCoreApplication::quit();
             }
         })->setObjectName(QStringLiteral("quit"));
    _icon.setContextMenu(&_menu);

    connect(&_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A right click arrives as another reason, Context, and is left to the menu.
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) showWindow();
    });
    connect(_tunnel.get(), &TunnelController::viewChanged, this, &TrayIcon::_refresh);
    connect(&_providers.settingsProvider(), &ProviderCell::changed, this, &TrayIcon::_refresh);
    connect(&_providers.configsProvider(), &ProviderCell::changed, this, &TrayIcon::_refresh);
    window.installEventFilter(this);
    // Runs before show() so that the icon has its picture, tooltip and menu text when it first
    // appears.
    _refresh();
    _icon.show();
}

TrayIcon::~TrayIcon() {
    // The QPointer is null if the window was destroyed first.
    if (_window) _window->removeEventFilter(this);
}

bool TrayIcon::inTray() const {
    return QSystemTrayIcon::isSystemTrayAvailable() && _icon.isVisible();
}

void TrayIcon::keepHidden() {
    // A notice or menu closing while the window is hidden must not end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (_window) _window->hide();
}

void TrayIcon::showWindow() {
    // Undoes keepHidden, so that closing the window can end the program again.
    QGuiApplication::setQuitOnLastWindowClosed(true);
    _hooks.showWindow();
}

bool TrayIcon::eventFilter(QObject* watched, QEvent* event) {
    if (watched != _window || event->type() != QEvent::Close) return false;
    // Without a visible tray icon there would be no way back to a hidden window, so the close goes
    // through.
    if (!_tunnelWanted() || !inTray()) return false;
    // Ignoring the event tells Qt that the close was refused, and returning true below keeps it
    // from reaching the window.
    event->ignore();
    keepHidden();
    if (!_told) {
        _told = true;
        _icon.showMessage(QStringLiteral("Nerova"), kKeptRunningText, QSystemTrayIcon::Information,
                          8000);
    }
    emit keptRunning();
    return true;
}

bool TrayIcon::_tunnelWanted() const {
    const TunnelState state = _tunnel->view().state;
    // A tunnel still logging in counts as wanted too, so closing the window does not cut the
    // attempt short.
    return state != TunnelState::loggedOut && state != TunnelState::stopping;
}

void TrayIcon::_refresh() {
    const TunnelView& view = _tunnel->view();
    // Must come before the name lookup, which reads it. The id is kept when activeId goes empty,
    // so the menu can still name the profile after a disconnect.
    if (view.activeId) _lastSeenId = *view.activeId;
    const QString name = _lastProfileName();
    // The view changes every second while the tunnel runs; the tray redraws only on a change.
    const QColor colour = TrayLook::colour(view);
    if (colour != _iconColour) {
        _iconColour = colour;
        _icon.setIcon(TrayLook::icon(colour));
    }
    const QString tip = TrayLook::toolTip(view, name);
    if (tip != _icon.toolTip()) _icon.setToolTip(tip);
    const TrayLook::ConnectionEntry entry = TrayLook::connectionEntry(view.state, name);
    _connection->setText(entry.text);
    _connection->setEnabled(entry.act != TrayLook::ConnectionEntry::Act::none);
}

QString TrayIcon::_lastProfileName() const {
    QString id = _lastSeenId;
    // An id seen in this run wins over the stored one. With no id, no loaded data or no matching
    // profile the name is empty.
    if (id.isEmpty()) {
        const std::optional<AppSettings> settings = _providers.settingsProvider().data();
        if (!settings || !settings->lastActiveConfigId) return {};
        id = *settings->lastActiveConfigId;
    }
    const std::optional<QList<ConfigProfile>> profiles = _providers.configsProvider().data();
    for (const ConfigProfile& p : profiles.value_or(QList<ConfigProfile>())) {
        if (p.id == id) return p.name;
    }
    return {};
}

void TrayIcon::_actOnConnection() {
    // The act is worked out from the state at the click, by the function that also labels the
    // entry. The name is left empty because only the act is used here.
    switch (TrayLook::connectionEntry(_tunnel->view().state, QString()).act) {
        case TrayLook::ConnectionEntry::Act::connect:
            connectLast(_tunnel, this);
            break;
        case TrayLook::ConnectionEntry::Act::disconnect:
            _tunnel->disconnect();
            break;
        case TrayLook::ConnectionEntry::Act::none: break;
    }
}
