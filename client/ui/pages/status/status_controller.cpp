/*
 * Keeps a snapshot of the tunnel's view, the profiles and the chosen node, and answers the
 * property getters from it. Changes in these three sources lead to _follow, which takes a new
 * snapshot before it emits; while the screen is not shown it only notes that it is behind. press
 * turns the current action into a disconnect or into _connectSelected, a coroutine that looks up
 * stored credentials and then connects or asks for the login screen.
 */
#include "ui/pages/status/status_controller.h"

#include <QDateTime>
#include <QPointer>

#include "app/client_scope.h"
#include "app/providers.h"
#include "ui/common/profile_choice.h"
#include "ui/pages/status/status_format.h"

namespace {

const QString kLogin = QStringLiteral("/login");

}  // namespace

StatusController::StatusController(QObject* parent) : QObject(parent) {
    // Without a scope nothing is connected, _providers and _tunnel stay null and the getters
    // answer from empty defaults. _behind also stays false then, so setShown does not reach
    // _follow.
    ClientScope* scope = ClientScope::installed();
    if (!scope) return;
    _providers = &scope->providers();
    _tunnel = _providers->tunnelProvider().read();
    connect(_tunnel.get(), &TunnelController::viewChanged, this, &StatusController::_follow);
    connect(&_providers->configsProvider(), &ProviderCell::changed, this,
            &StatusController::_follow);
    connect(&_providers->statusSelectedProvider(), &ProviderCell::changed, this,
            &StatusController::_follow);
    // The signals report later changes only, so the first snapshot is taken here.
    _follow();
}

StatusController::~StatusController() = default;

void StatusController::setShown(bool shown) {
    if (shown == _shown) return;
    _shown = shown;
    emit shownChanged();
    // _shown must be set before this call, or _follow would only mark itself behind again.
    if (_shown && _behind) _follow();
}

void StatusController::_follow() {
    _behind = !_shown;
    if (_behind) return;
    _view = _tunnel->view();
    _profiles = shownProfiles(_providers->configsProvider(), _profiles);
    _chosen = _providers->statusSelectedProvider().read();
    // Taken together with the view, so uptime gives the same answer until the next change, however
    // often it is read.
    _now = QDateTime::currentMSecsSinceEpoch();
    emit changed();
    // The picker's list is rebuilt only when it looks different, not on every tick.
    QVariantList nodes;
    for (const ConfigProfile& p : _profiles) {
        nodes.append(QVariantMap{{QStringLiteral("id"), p.id},
                                 {QStringLiteral("name"), p.name},
                                 {QStringLiteral("active"), _view.activeId == p.id}});
    }
    // The maps hold only id, name and active: new speeds alone leave the list equal, while a
    // rename, a new order or another active node makes it differ.
    if (nodes == _nodes) return;
    _nodes = nodes;
    emit nodesChanged();
}

// Empty both when the view has no active id and when that id is not among the profiles; the
// callers then use their fallback texts.
std::optional<ConfigProfile> StatusController::_active() const {
    for (const ConfigProfile& p : _profiles) {
        if (_view.activeId && p.id == *_view.activeId) return p;
    }
    return std::nullopt;
}

// The choice wins even while the tunnel runs through another node, and that difference is what
// makes action() offer SwitchNode.
std::optional<QString> StatusController::_target() const {
    return _chosen ? _chosen : _view.activeId;
}

QString StatusController::adapterName() const {
    const std::optional<ConfigProfile> active = _active();
    return active && !active->interfaceName.isEmpty() ? active->interfaceName
                                                      : QStringLiteral("utun");
}

QString StatusController::exitName() const {
    const std::optional<ConfigProfile> active = _active();
    return active ? active->name : QStringLiteral("出口节点");
}

QString StatusController::uptime() const {
    if (running()) {
        // A running tunnel without a start time shows 00:00:00.
        const std::optional<qint64> started = _view.stats.startedAt;
        return StatusFormat::fmt(started ? _now - *started : 0);
    }
    return state() == TunnelState::logging ? QStringLiteral("连接中") : QStringLiteral("已断开");
}

QString StatusController::rxRate() const {
    return StatusFormat::rate(_view.stats.rxRate);
}

QString StatusController::txRate() const {
    return StatusFormat::rate(_view.stats.txRate);
}

QString StatusController::rxBytes() const {
    return StatusFormat::bytes(_view.stats.rxBytes);
}

QString StatusController::txBytes() const {
    return StatusFormat::bytes(_view.stats.txBytes);
}

QVariantList StatusController::rxHistory() const {
    return _view.stats.rxHistoryValues();
}

QVariantList StatusController::txHistory() const {
    return _view.stats.txHistoryValues();
}

QString StatusController::shownId() const {
    const std::optional<ConfigProfile> shown = chooseProfile(_profiles, _target());
    return shown ? shown->id : QString();
}

QString StatusController::shownName() const {
    const std::optional<ConfigProfile> shown = chooseProfile(_profiles, _target());
    return shown && !shown->name.isEmpty() ? shown->name : QStringLiteral("选择节点");
}

bool StatusController::shownActive() const {
    const std::optional<ConfigProfile> shown = chooseProfile(_profiles, _target());
    // An empty activeId is unequal to every id, so no node counts as active without one.
    return shown && _view.activeId == shown->id;
}

StatusAction StatusController::action() const {
    return statusAction(_view.state, _target(), _view.activeId);
}

QString StatusController::switchLabelText() const {
    return switchLabel(_profiles, _target());
}

void StatusController::choose(const QString& id) {
    if (_providers) _providers->statusSelectedProvider().set(id);
}

void StatusController::press() {
    switch (action()) {
        case StatusAction::Disconnect: _tunnel->disconnect(); break;
        case StatusAction::Connect:
        case StatusAction::SwitchNode: _connectSelected(); break;
        case StatusAction::Logging:
        case StatusAction::Stopping: break;
    }
}

// What is needed after a wait is copied into locals first, because the controller may be destroyed
// while the lookup is pending. The shared pointer keeps the tunnel alive, and the node stays the
// one shown at the press even if the choice changes meanwhile.
QCoro::Task<> StatusController::_connectSelected() {
    QPointer<StatusController> self(this);
    Providers* providers = _providers;
    const std::shared_ptr<TunnelController> tunnel = _tunnel;
    const std::optional<ConfigProfile> chosen = chooseProfile(_profiles, _target());
    if (!chosen) {
        emit navigate(kLogin);
        co_return;
    }
    Credentials stored;
    try {
        const std::shared_ptr<ConfigRepo> repo = providers->configRepoProvider().read();
        const QString id = chosen->id;
        stored = co_await repo->credFor(id);
    } catch (...) {
        co_return;
    }
    // Past this check `this` is used only up to the next wait, for the navigate signal.
    if (!self) co_return;
    if (stored.user.isEmpty() || stored.password.isEmpty()) {
        // The login screen opens with this node chosen and empty fields.
        providers->loginDraftProvider().set(LoginDraft{{}, {}, chosen->id});
        emit navigate(kLogin);
        co_return;
    }
    try {
        // The state is read from the tunnel and not from _view, since it may have changed during
        // the lookup. When switching, the old tunnel's disconnect is awaited before the new
        // connect starts.
        if (tunnel->view().state == TunnelState::running) co_await tunnel->disconnect();
        const ConfigProfile profile = chosen->copyWith({.username = stored.user});
        co_await tunnel->connect(profile, stored.password);
    } catch (...) {
        // Progress and failures show through the tunnel's view.
    }
}
