/*
 * Runs the login screen: it keeps the typed credentials in step with the shared login draft,
 * derives the selected profile and the main button on demand, and starts or stops the tunnel. The
 * constructor takes over the draft, then follows the tunnel and the profile list through signals;
 * without an installed client scope it stays inert. Stored credentials arrive in coroutines,
 * either once after the window's first frame or when a server is picked. A connect attempt checks
 * the input, saves the credentials, connects and then navigates by what the tunnel's view reports.
 */
#include "ui/pages/login/login_controller.h"

#include <QCoreApplication>

#include "app/client_scope.h"
#include "app/policy_links.h"
#include "app/providers.h"
#include "ui/common/frame_hook.h"
#include "ui/common/profile_choice.h"

LoginController::LoginController(QObject* parent) : QObject(parent) {
    ClientScope* scope = ClientScope::installed();
    if (!scope) return;
    _providers = &scope->providers();
    // The draft is read into the members directly, not through the setters, so nothing is written
    // back to it and no signal is emitted here.
    const LoginDraft draft = _providers->loginDraftProvider().read();
    _user = draft.user;
    _password = draft.password;
    _selectedId = draft.editingId;
    _tunnel = _providers->tunnelProvider().read();
    connect(_tunnel.get(), &TunnelController::viewChanged, this, &LoginController::buttonChanged);
    connect(&_providers->configsProvider(), &ProviderCell::changed, this,
            &LoginController::_followProfiles);
    // The connection above reports later changes only, so a list that is already loaded has to be
    // taken over by hand.
    _followProfiles();
}

LoginController::~LoginController() = default;

void LoginController::setWindow(QQuickWindow* window) {
    if (window == _window) return;
    _window = window;
    emit windowChanged();
    if (!_window || _started || !_providers) return;
    // Set before the prefill is scheduled, so moving to another window later does not fill the
    // fields a second time.
    _started = true;
    afterNextFrame(_window, this, [this] { _prefill(); });
}

// The equality check ends the binding loop with the text field. The draft is read anew at each
// write, so what was put into its other fields since construction is not overwritten with old
// values.
void LoginController::setUser(const QString& user) {
    if (user == _user) return;
    _user = user;
    if (_providers) {
        LazyCell<LoginDraft>& draft = _providers->loginDraftProvider();
        draft.set(draft.read().copyWith({.user = user}));
    }
    emit userChanged();
}

void LoginController::setPassword(const QString& password) {
    if (password == _password) return;
    _password = password;
    if (_providers) {
        LazyCell<LoginDraft>& draft = _providers->loginDraftProvider();
        draft.set(draft.read().copyWith({.password = password}));
    }
    emit passwordChanged();
}

// The selection is resolved once for the whole list. When nothing is selected, every row carries
// selected = false.
QVariantList LoginController::profiles() const {
    const std::optional<ConfigProfile> selected = _selected();
    QVariantList out;
    for (const ConfigProfile& p : _profiles) {
        out.append(QVariantMap{{QStringLiteral("id"), p.id},
                               {QStringLiteral("name"), p.name},
                               {QStringLiteral("letter"), badgeLetter(p.name)},
                               {QStringLiteral("selected"), selected && selected->id == p.id}});
    }
    return out;
}

QString LoginController::selectedId() const {
    const std::optional<ConfigProfile> selected = _selected();
    return selected ? selected->id : QString();
}

QString LoginController::selectedName() const {
    const std::optional<ConfigProfile> selected = _selected();
    return selected ? selected->name : QString();
}

QString LoginController::selectedLetter() const {
    const std::optional<ConfigProfile> selected = _selected();
    return selected ? badgeLetter(selected->name) : QString();
}

QString LoginController::versionLine() const {
    return QStringLiteral("v") + QCoreApplication::applicationVersion();
}

// Without a tunnel the state counts as logged out, so the button reads as connect, and it stays
// disabled because the profile list is then empty too.
LoginButton LoginController::_button() const {
    const TunnelState state = _tunnel ? _tunnel->view().state : TunnelState::loggedOut;
    return loginButton(state, !_profiles.isEmpty());
}

// Worked out afresh on each call, so the selection follows the current list and no cached profile
// can go stale after a reload.
std::optional<ConfigProfile> LoginController::_selected() const {
    return chooseProfile(_profiles, _selectedId);
}

// The current list is passed in along with the cell, and an equal result emits nothing. The button
// is announced too, because whether any profile exists decides if it can connect.
void LoginController::_followProfiles() {
    const QList<ConfigProfile> shown = shownProfiles(_providers->configsProvider(), _profiles);
    if (shown == _profiles) return;
    _profiles = shown;
    emit profilesChanged();
    emit buttonChanged();
}

void LoginController::_setError(const QString& error) {
    if (error == _error) return;
    _error = error;
    emit errorChanged();
}

void LoginController::_setSelectedId(const QString& id) {
    if (_selectedId == id) return;
    _selectedId = id;
    // The selected id, name, letter and the rows' selected flags all notify through this one
    // signal.
    emit profilesChanged();
}

void LoginController::pickServer(const QString& id) {
    _pickServer(id);
}

void LoginController::press() {
    switch (_button().press) {
        case LoginPress::Connect: _connect(); break;
        // Disconnect is offered only in the running state, which can only come from an existing
        // tunnel, so the pointer is set here.
        case LoginPress::Disconnect: _tunnel->disconnect(); break;
        case LoginPress::None: break;
    }
}

void LoginController::openLink(const QUrl& url) {
    PolicyLinks::open(url);
}

QCoro::Task<> LoginController::_prefill() {
    // The screen may be destroyed while the coroutine is suspended, so self is tested after every
    // co_await before a member is touched.
    QPointer<LoginController> self(this);
    try {
        // Awaits the list instead of using _profiles, which may still be empty when the first
        // frame is shown.
        const QList<ConfigProfile> profiles = co_await _providers->configsProvider().value();
        if (!self) co_return;
        const std::optional<ConfigProfile> chosen = chooseProfile(profiles, _selectedId);
        if (!chosen) co_return;
        const std::shared_ptr<ConfigRepo> repo = _providers->configRepoProvider().read();
        const QString id = chosen->id;
        const Credentials stored = co_await repo->credFor(id);
        if (!self) co_return;
        // Never over what the user has typed meanwhile.
        if (_user.isEmpty()) setUser(stored.user);
        // Each field is judged on its own: with "ann" typed and the password still empty, the name
        // stays and the stored password is filled in.
        if (_password.isEmpty()) setPassword(stored.password);
    } catch (...) {
        // Without a list or stored credentials the fields stay as they are.
    }
}

// The id is taken by value because a reference could dangle once the coroutine suspends. Selection
// and fields change only after the credentials have arrived, so a failed read leaves the screen as
// it was.
QCoro::Task<> LoginController::_pickServer(QString id) {
    QPointer<LoginController> self(this);
    Providers* providers = _providers;
    if (!providers) co_return;
    Credentials stored;
    try {
        const std::shared_ptr<ConfigRepo> repo = providers->configRepoProvider().read();
        stored = co_await repo->credFor(id);
    } catch (...) {
        co_return;
    }
    if (!self) co_return;
    _setSelectedId(id);
    setUser(stored.user);
    setPassword(stored.password);
    LazyCell<LoginDraft>& draft = providers->loginDraftProvider();
    // Records the choice in the draft, where the next visit's constructor picks it up as the
    // selected id.
    draft.set(draft.read().copyWith({.editingId = id}));
}

QCoro::Task<> LoginController::_connect() {
    QPointer<LoginController> self(this);
    Providers* providers = _providers;
    // Holding a share of the tunnel lets the attempt finish even if the screen goes away during
    // one of the waits.
    const std::shared_ptr<TunnelController> tunnel = _tunnel;
    const std::optional<ConfigProfile> chosen = _selected();
    if (const std::optional<QString> failed =
            connectCheck(chosen.has_value(), _user, _password, _agreed)) {
        _setError(*failed);
        co_return;
    }
    _setError({});
    // Both values are copied before the first wait, so later typing does not alter the running
    // attempt and they stay valid without the screen.
    const QString user = _user.trimmed();
    const QString password = _password;
    bool passwordSaved = false;
    try {
        const std::shared_ptr<ConfigRepo> repo = providers->configRepoProvider().read();
        const QString id = chosen->id;
        // A false result and an exception end alike: passwordSaved stays false and the attempt
        // continues.
        passwordSaved = co_await repo->saveNodeCred(id, user, password);
        providers->configsProvider().invalidate();
    } catch (...) {
        // The credentials stay unsaved; the attempt goes on.
    }
    // The attempt goes on with the typed password either way; the user learns that the next
    // one starts with an empty field.
    if (!passwordSaved && self) emit passwordNotKept();
    // The chosen profile was read before the save, so the name just typed is put into the copy
    // that goes to the tunnel.
    const ConfigProfile profile = chosen->copyWith({.username = user});
    if (self) _setSelectedId(profile.id);
    try {
        co_await tunnel->connect(profile, password);
    } catch (...) {
        // The controller shows what it knows in its view.
        co_return;
    }
    if (!self) co_return;
    const TunnelView view = tunnel->view();
    // A connect that returns without throwing may still have failed, so the view's lastError
    // decides between showing the error and leaving the screen.
    if (view.lastError) {
        _setError(*view.lastError);
        co_return;
    }
    // Set before navigating, so the selection is already in place when the route changes.
    providers->statusSelectedProvider().set(profile.id);
    emit navigate(QStringLiteral("/status"));
}
