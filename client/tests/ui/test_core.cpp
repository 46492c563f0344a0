#include "test_core.h"

#include <QCoroFuture>
#include <QSettings>

#include "data/repositories/store_error.h"

namespace {

TestCore::Mode modeFrom(const QString& name) {
    if (name == QStringLiteral("wait")) return TestCore::Mode::wait;
    if (name == QStringLiteral("fail")) return TestCore::Mode::fail;
    return TestCore::Mode::answer;
}

// A promise of the next release (signals queue their wake-ups, and two of them before the
// waiter runs would wake it twice).
std::shared_ptr<QPromise<void>> startedPromise() {
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// Parameters, not captures: the coroutines outlive the lambdas that start them.
QCoro::Task<> until(TestCore* core, TestCore::Mode (TestCore::*mode)() const) {
    while ((core->*mode)() == TestCore::Mode::wait) co_await core->nextRelease();
    if ((core->*mode)() == TestCore::Mode::fail) throw StoreError(QStringLiteral("test failure"));
}

QCoro::Task<std::shared_ptr<SettingsRepo>> openRepo(TestCore* core) {
    co_await until(core, &TestCore::repoMode);
    co_return co_await SettingsRepo::open();
}

QCoro::Task<AppSettings> loadSettings(TestCore* core) {
    co_await until(core, &TestCore::settingsMode);
    co_return core->settings();
}

QCoro::Task<QList<ConfigProfile>> listProfiles(TestCore* core) {
    QList<ConfigProfile> profiles;
    for (const QString& id : core->profileIds()) {
        ConfigProfile p;
        p.id = id;
        p.name = id;
        profiles.append(p);
    }
    co_return profiles;
}

}  // namespace

TestCore::TestCore(QObject* parent)
    : QObject(parent),
      _repo([this] { return openRepo(this); }),
      _settingsCell([this] { return loadSettings(this); }),
      _configs([this] { return listProfiles(this); }),
      _scope(ClientSources{
          .settingsRepo = &_repo,
          .settings = &_settingsCell,
          .configs = &_configs,
          .reconnect =
              [this] {
                  ++_reconnects;
                  emit changed();
              },
          .exit =
              [this](int status) {
                  _exits.append(status);
                  emit changed();
              },
      }),
      _release(startedPromise()) {}

void TestCore::_releaseWaiting() {
    const std::shared_ptr<QPromise<void>> done = std::exchange(_release, startedPromise());
    done->finish();
}

void TestCore::reset() {
    _repoMode = Mode::answer;
    _settingsMode = Mode::answer;
    _settings = AppSettings{};
    _profileIds.clear();
    _reconnects = 0;
    _exits.clear();
    QSettings().remove(QStringLiteral("agreedPolicyVersion"));
    _repo.invalidate();
    _settingsCell.invalidate();
    _configs.invalidate();
    _releaseWaiting();
    emit changed();
}

void TestCore::setAgreed(int version) {
    QSettings().setValue(QStringLiteral("agreedPolicyVersion"), version);
}

int TestCore::agreed() const {
    return QSettings().value(QStringLiteral("agreedPolicyVersion"), 0).toInt();
}

void TestCore::setRepoMode(const QString& mode) {
    _repoMode = modeFrom(mode);
    _releaseWaiting();
}

void TestCore::setSettingsMode(const QString& mode) {
    _settingsMode = modeFrom(mode);
    _releaseWaiting();
}

void TestCore::setSettings(const QVariantMap& s) {
    _settings.themeMode = themeModeFromName(s.value(QStringLiteral("themeMode")).toString());
    _settings.autoConnect = s.value(QStringLiteral("autoConnect")).toBool();
    const QString last = s.value(QStringLiteral("lastActiveConfigId")).toString();
    _settings.lastActiveConfigId = last.isEmpty() ? std::nullopt : std::optional(last);
}

void TestCore::setProfiles(const QStringList& ids) {
    _profileIds = ids;
}

void TestCore::reloadSettings() {
    _settingsCell.invalidate();
}
