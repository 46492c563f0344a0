// The configuration form without a window: reading stored addresses, the checks in their
// order, the profile a save builds, and the form's load and save against a real store.
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include "app/providers.h"
#include "data/ui_hints.h"
#include "../stores/file_size_limit.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"
#include "ui/pages/add_config/config_form_controller.h"
#include "ui/pages/add_config/config_form_rules.h"

namespace {

// The tests compare whole messages, so these texts tell which check refused the input and must
// change together with the wording in the rules.
const QString kName = QStringLiteral("请输入服务名");
const QString kHost = QStringLiteral("请输入服务地址");
// Separate from kHost: that one answers a blank host, this one a host that has text but not in a
// usable form.
const QString kHostForm = QStringLiteral("服务地址格式不正确");
const QString kPort = QStringLiteral("端口号需为 1-65535");
const QString kMtu = QStringLiteral("MTU 需在 576–9000");

// The values are picked to expose what a save keeps or drops: an adapter name that must vanish, a
// user name that must stay, and times of 1000 and 2000, which any save by the real clock exceeds.
ConfigProfile stored(const QString& id) {
    ConfigProfile p;
    p.id = id;
    p.name = QStringLiteral("东京");
    p.serverAddr = QStringLiteral("tokyo.example.com:8443");
    p.interfaceName = QStringLiteral("pelix9");
    p.username = QStringLiteral("alice");
    p.encrypted = true;
    p.mtu = 1420;
    p.keepAlive = true;
    p.createdAt = 1000;
    p.updatedAt = 2000;
    return p;
}

}  // namespace

class ConfigFormTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;
    // Held here as well as by the providers, so a test can build a second Providers on the same
    // credentials.
    std::shared_ptr<MemoryCredentialStore> _creds;
    // Forms get a bare pointer to this object. They are locals of the tests and so are gone before
    // cleanup() resets it.
    std::unique_ptr<Providers> _providers;

    // The repository is the one the form itself uses. The reference is borrowed, so do not keep it
    // past cleanup().
    ConfigRepo& repo() { return *_providers->configRepoProvider().read(); }

    // A started form for `id` (empty: a new profile), its load finished.
    std::unique_ptr<ConfigFormController> openForm(const QString& id = QString()) {
        auto form = std::make_unique<ConfigFormController>();
        // Providers and id are in place before start(), which begins the load for that id.
        form->setProviders(_providers.get());
        form->setProperty("configId", id);
        form->start();
        // Loading an existing profile needs the event loop, so this turns it until the form
        // reports that it is loaded, or until qWaitFor's default timeout of five seconds passes.
        QTest::qWaitFor([&] { return form->loaded(); });
        return form;
    }

    void fill(ConfigFormController& form, const QString& name, const QString& host,
              const QString& port, const QString& mtu = QStringLiteral("1420")) {
        // setProperty does not stop on a misspelt name: it adds a dynamic property and leaves the
        // real field unchanged, so these names must match the controller's properties exactly.
        form.setProperty("name", name);
        form.setProperty("host", host);
        form.setProperty("port", port);
        form.setProperty("mtu", mtu);
    }

    // Asks the repository itself and not configsProvider, whose list may have been loaded before a
    // save.
    QList<ConfigProfile> listed() { return runTask(repo().list()); }

  private slots:
    // QtTest runs this once before the first init(), whose QSettings must already find the
    // temporary home.
    void initTestCase() { _home.emplace(); }

    void init() {
        QSettings().clear();
        // Profiles live in a file outside QSettings, so clearing the settings does not remove
        // them. The file goes before new providers are made, so that their repository starts
        // empty.
        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                      QStringLiteral("/configs.json"));
        _creds = std::make_shared<MemoryCredentialStore>();
        // New providers for every test mean that no cached list, draft or settings value carries
        // over. The factory captures its own shared pointer, so it does not depend on _creds
        // keeping its value.
        _providers = std::make_unique<Providers>(ProviderFactories{
            .credentials = [creds = _creds] { return std::shared_ptr<CredentialStore>(creds); }});
    }

    void cleanup() {
        // A new form waits for the settings to pick its encryption; a wait still pending when
        // its cell goes is never resumed, and its coroutines would stay allocated.
        QTest::qWaitFor([&] { return !_providers->settingsProvider().loading(); });
        // Delivers events that are already queued while the providers they may refer to still
        // exist.
        QCoreApplication::sendPostedEvents();
        _providers.reset();
    }

    // ---- rules ----

    void splitHostPort_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");

        QTest::newRow("host and port") << "vpn.example.com:443" << "vpn.example.com" << "443";
        QTest::newRow("no colon") << "vpn.example.com" << "vpn.example.com" << "";
        QTest::newRow("empty") << "" << "" << "";
        QTest::newRow("empty port") << "h:" << "h" << "";
        QTest::newRow("empty host") << ":443" << "" << "443";
        // The cut is at the last colon, so "a:b:c" gives host "a:b" and port "c".
        QTest::newRow("several colons: the last one") << "a:b:c" << "a:b" << "c";
        // The brackets belong to the stored address only; the form shows the host without them.
        QTest::newRow("bracketed IPv6") << "[::1]:443" << "::1" << "443";
        QTest::newRow("bracketed IPv6 with zone") << "[fe80::1%eth0]:51820" << "fe80::1%eth0"
                                                  << "51820";
        // Without brackets an IPv6 address cannot be told from host and port: "::1" falls apart
        // into ":" and "1". joinServerAddr adds the brackets, so addresses it builds do not end up
        // here.
        QTest::newRow("bare IPv6: cut at the last colon") << "::1" << ":" << "1";
        // The port stays text throughout, so "0443" is shown again as it was typed.
        QTest::newRow("leading zeros kept") << "h:0443" << "h" << "0443";
        // Only a matching pair of brackets is taken off; the colon cut applies all the same.
        QTest::newRow("an unclosed bracket stays") << "[::1:443" << "[::1" << "443";
    }

    void splitHostPort() {
        QFETCH(QString, address);
        QFETCH(QString, host);
        QFETCH(QString, port);
        // The extra parentheses keep the macro from reading the comma inside the braces as the
        // start of another argument.
        QCOMPARE(ConfigFormRules::splitHostPort(address), (HostPort{host, port}));
    }

    // What a save stores is what the next form shows, and the engine's parser can take it
    // apart the same way (brackets around IPv6, and only there).
    void joinedAddressSplitsBack_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("stored");

        QTest::newRow("name") << "vpn.example.com" << "443" << "vpn.example.com:443";
        QTest::newRow("IPv4") << "10.0.0.1" << "8443" << "10.0.0.1:8443";
        // Joined without brackets this would read "::1:443", where the port looks like one more
        // group of the address.
        QTest::newRow("bare IPv6") << "::1" << "443" << "[::1]:443";
        // Brackets the user typed are not doubled.
        QTest::newRow("IPv6 typed in brackets") << "[2001:db8::2]" << "443" << "[2001:db8::2]:443";
        QTest::newRow("blanks around both") << "  vpn.example.com \t" << " 443 " << "vpn.example.com:443";
        QTest::newRow("non-ASCII name") << "例子.中国" << "80" << "例子.中国:80";
    }

    void joinedAddressSplitsBack() {
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, stored);
        QCOMPARE(ConfigFormRules::joinServerAddr(host, port), stored);
        const HostPort back = ConfigFormRules::splitHostPort(stored);
        // The stored text is rebuilt instead of comparing back.host with the typed host, since
        // those may differ: "[2001:db8::2]" comes back as "2001:db8::2" and "::1" comes back
        // unchanged, yet both must join to the same address again.
        QCOMPARE(ConfigFormRules::joinServerAddr(back.host, back.port), stored);
    }

    void validate_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("mtu");
        QTest::addColumn<QString>("message");  // empty: accepted

        const QString n = QStringLiteral("东京");
        const QString h = QStringLiteral("vpn.example.com");
        // Order: name, host, port, MTU; the first failure wins.
        QTest::newRow("all wrong: name first") << " " << "" << "0" << "1" << kName;
        // A host of blanks counts as missing, so the message is kHost and not the one for a
        // malformed host; the port and MTU are wrong too but are not reported.
        QTest::newRow("host before port") << n << "  " << "" << "" << kHost;
        QTest::newRow("port before MTU") << n << h << "" << "" << kPort;
        // U+3000 is the ideographic space, which counts as white space, so this name is blank.
        QTest::newRow("full-width blank name") << "\u3000" << h << "443" << "1420" << kName;
        // Port
        QTest::newRow("port 0") << n << h << "0" << "1420" << kPort;
        QTest::newRow("port 1") << n << h << "1" << "1420" << "";
        QTest::newRow("port 65535") << n << h << "65535" << "1420" << "";
        QTest::newRow("port 65536") << n << h << "65536" << "1420" << kPort;
        QTest::newRow("port empty") << n << h << "" << "1420" << kPort;
        // Five digits with leading zeros are accepted, because the value 443 is in range.
        QTest::newRow("port with leading zeros") << n << h << "00443" << "1420" << "";
        // The value is 443 here too, so the number of digits has to be checked apart from the
        // range.
        QTest::newRow("port of six digits (the engine reads five)") << n << h << "000443" << "1420"
                                                                    << kPort;
        QTest::newRow("port with blanks around") << n << h << " 443 " << "1420" << "";
        QTest::newRow("port with a sign") << n << h << "+443" << "1420" << kPort;
        QTest::newRow("port with a blank inside") << n << h << "44 3" << "1420" << kPort;
        // These are digits in Unicode, but only ASCII 0 to 9 are accepted.
        QTest::newRow("port in full-width digits") << n << h << "４４３" << "1420" << kPort;
        // This exceeds even 64 bits. A conversion that overflows must count as a failure and never
        // wrap round into the valid range.
        QTest::newRow("port far too large") << n << h << "99999999999999999999" << "1420" << kPort;
        // MTU, checked whether or not the advanced section is open
        QTest::newRow("MTU 575") << n << h << "443" << "575" << kMtu;
        QTest::newRow("MTU 576") << n << h << "443" << "576" << "";
        QTest::newRow("MTU 9000") << n << h << "443" << "9000" << "";
        QTest::newRow("MTU 9001") << n << h << "443" << "9001" << kMtu;
        // An empty MTU is refused at this check and not quietly replaced by the default.
        QTest::newRow("MTU empty") << n << h << "443" << "" << kMtu;
        QTest::newRow("MTU not a number") << n << h << "443" << "abc" << kMtu;
        QTest::newRow("MTU with blanks around") << n << h << "443" << " 1400 " << "";
        // Beyond 32 bits, so the same overflow rule is needed for the MTU.
        QTest::newRow("MTU far too large") << n << h << "443" << "99999999999" << kMtu;
        // Hosts the engine could not take apart again, or never resolve
        QTest::newRow("bare IPv6 host") << n << "::1" << "443" << "1420" << "";
        QTest::newRow("bracketed IPv6 host") << n << "[::1]" << "443" << "1420" << "";
        QTest::newRow("IPv6 host with zone") << n << "fe80::1%eth0" << "443" << "1420" << "";
        // Colons and dots together must still be read as one IPv6 address and not as a host with a
        // port.
        QTest::newRow("IPv4-mapped IPv6 host") << n << "::ffff:10.0.0.1" << "443" << "1420" << "";
        // A colon in the host means it has to be a valid IPv6 address, and "zz" is not
        // hexadecimal.
        QTest::newRow("not an IPv6 address") << n << "fe80::zz" << "443" << "1420" << kHostForm;
        QTest::newRow("empty zone") << n << "fe80::1%" << "443" << "1420" << kHostForm;
        // Accepting this would store "vpn.example.com:443:443" once the port is joined on.
        QTest::newRow("host with a port in it") << n << "vpn.example.com:443" << "443" << "1420"
                                                << kHostForm;
        QTest::newRow("whole address pasted as host") << n << "[::1]:443" << "443" << "1420"
                                                      << kHostForm;
        // Brackets are for IPv6 addresses only, so a name inside them is refused even though the
        // pair is complete.
        QTest::newRow("bracketed name") << n << "[vpn]" << "443" << "1420" << kHostForm;
        QTest::newRow("empty brackets") << n << "[]" << "443" << "1420" << kHostForm;
        QTest::newRow("stray bracket") << n << "vpn]" << "443" << "1420" << kHostForm;
        QTest::newRow("blank inside host") << n << "vpn example.com" << "443" << "1420" << kHostForm;
        QTest::newRow("host with blanks around") << n << "  vpn.example.com  " << "443" << "1420"
                                                 << "";
        QTest::newRow("non-ASCII host") << n << "例子.中国" << "443" << "1420" << "";
        // 5000 characters show that a long name is not refused for its length.
        QTest::newRow("long non-ASCII name") << QString(5000, QChar(0x4E1C)) << h << "443" << "1420"
                                             << "";
    }

    void validate() {
        QFETCH(QString, name);
        QFETCH(QString, host);
        QFETCH(QString, port);
        QFETCH(QString, mtu);
        QFETCH(QString, message);
        const std::optional<QString> result = ConfigFormRules::validate({name, host, port, mtu});
        // An accepted form returns no message, which value_or turns into the empty text the table
        // uses for "accepted".
        QCOMPARE(result.value_or(QString()), message);
    }

    // A new profile gets a fresh id, no user name, keep-alive as the form has it and the
    // current time twice; an edited one keeps id, user name and creation time; both store
    // trimmed texts, the port as typed, and no adapter name.
    void buildProfile_data() {
        QTest::addColumn<bool>("editing");
        QTest::newRow("new") << false;
        QTest::newRow("edited") << true;
    }

    void buildProfile() {
        QFETCH(bool, editing);
        const ConfigProfile old = stored(QStringLiteral("old-id"));
        // The values are set against those of stored(): encrypted is false where the old profile
        // has true, and the default MTU of 1400 differs from the typed 1380, so a value taken from
        // the wrong source shows.
        ConfigFormRules::SaveContext context{.encrypted = false,
                                             .keepAlive = editing,
                                             .freshId = QStringLiteral("fresh-id"),
                                             .now = 5000,
                                             .defaultMtu = 1400};
        // Having a loaded profile is what makes the save an edit. The fresh id is supplied in both
        // cases and must be ignored in this one.
        if (editing) context.loaded = old;
        const ConfigProfile p = ConfigFormRules::buildProfile(
            {QStringLiteral("  大阪 "), QStringLiteral(" osaka.example.com "), QStringLiteral(" 0443 "),
             QStringLiteral(" 1380 ")},
            context);

        QCOMPARE(p.id, editing ? old.id : QStringLiteral("fresh-id"));
        QCOMPARE(p.name, QStringLiteral("大阪"));
        // Both parts are trimmed before joining, while the leading zero of the port stays.
        QCOMPARE(p.serverAddr, QStringLiteral("osaka.example.com:0443"));
        // Empty in both cases, although the edited profile came with "pelix9".
        QCOMPARE(p.interfaceName, QString());
        QCOMPARE(p.username, editing ? old.username : QString());
        QCOMPARE(p.encrypted, false);
        QCOMPARE(p.mtu, 1380);
        QCOMPARE(p.keepAlive, editing);
        // With now at 5000, the edited profile keeps 1000 and the new one gets 5000.
        QCOMPARE(p.createdAt, editing ? old.createdAt : 5000);
        QCOMPARE(p.updatedAt, 5000);
    }

    void advancedOpensWhenTheProfileDiffersThere_data() {
        QTest::addColumn<int>("mtu");
        QTest::addColumn<bool>("encrypted");
        QTest::addColumn<bool>("keepAlive");
        QTest::addColumn<bool>("open");
        // The baseline that must stay closed: default MTU, encrypted, no keep-alive. Each row
        // after it changes exactly one of the three, so each is shown to open the section by
        // itself.
        QTest::newRow("as a new one") << 1420 << true << false << false;
        QTest::newRow("other MTU") << 1400 << true << false << true;
        QTest::newRow("not encrypted") << 1420 << false << false << true;
        QTest::newRow("keep-alive") << 1420 << true << true << true;
    }

    void advancedOpensWhenTheProfileDiffersThere() {
        QFETCH(int, mtu);
        QFETCH(bool, encrypted);
        QFETCH(bool, keepAlive);
        QFETCH(bool, open);
        ConfigProfile p;
        p.mtu = mtu;
        p.encrypted = encrypted;
        p.keepAlive = keepAlive;
        QCOMPARE(ConfigFormRules::advancedDiffers(p, 1420), open);
    }

    // ---- the form against a real store ----

    void newFormIsReadyAtOnceWithTheDefaults() {
        // Built by hand because openForm() turns the event loop. Here loaded() has to be true as
        // soon as start() returns, with nothing to wait for.
        auto form = std::make_unique<ConfigFormController>();
        form->setProviders(_providers.get());
        form->start();
        QVERIFY(form->loaded());
        QVERIFY(!form->isEdit());
        // The MTU comes from the interface hints and is compared with their current value, not
        // with a fixed number.
        QCOMPARE(form->property("mtu").toString(), QString::number(UiHints::current().defaultMtu));
        QCOMPARE(form->property("advancedOpen").toBool(), false);
        QVERIFY(form->encrypted());
    }

    void editFormLoadsTheProfile_data() {
        QTest::addColumn<QString>("serverAddr");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("port");
        QTest::newRow("host:port") << "tokyo.example.com:8443" << "tokyo.example.com" << "8443";
        QTest::newRow("no colon") << "tokyo.example.com" << "tokyo.example.com" << "";
        QTest::newRow("IPv6") << "[2001:db8::7]:443" << "2001:db8::7" << "443";
    }

    void editFormLoadsTheProfile() {
        QFETCH(QString, serverAddr);
        QFETCH(QString, host);
        QFETCH(QString, port);
        ConfigProfile p = stored(QStringLiteral("a"));
        p.serverAddr = serverAddr;
        p.mtu = 1380;
        runTask(repo().save(p));

        const auto form = openForm(QStringLiteral("a"));
        QVERIFY(form->isEdit());
        QCOMPARE(form->property("name").toString(), p.name);
        QCOMPARE(form->property("host").toString(), host);
        QCOMPARE(form->property("port").toString(), port);
        QCOMPARE(form->property("mtu").toString(), QStringLiteral("1380"));
        // stored() has keep-alive on, which is enough to open the section whatever the default MTU
        // is.
        QVERIFY(form->property("advancedOpen").toBool());
        QCOMPARE(form->errorMessage(), QString());
    }

    // A plain save of an edited profile replaces it as a whole: the fields the form shows
    // change, user name, keep-alive and creation time stay, the adapter name is dropped.
    void savingAnEditedProfileKeepsWhatTheFormDoesNotShow() {
        const ConfigProfile old = stored(QStringLiteral("a"));
        runTask(repo().save(old));
        // A second profile gives the order a meaning: if saving removed the old entry and appended
        // the new one, "a" would move behind "b".
        runTask(repo().save(stored(QStringLiteral("b"))));
        // The list screen has shown them.
        (void)_providers->configsProvider().data();
        // The list must be cached before the save. Otherwise the last check could pass on a first
        // load made afterwards, without the save having refreshed anything.
        QTRY_VERIFY(_providers->configsProvider().data().has_value());

        const auto form = openForm(QStringLiteral("a"));
        // Goes through trimming and bracketing on the way to the store: "::1" and "0443" become
        // "[::1]:0443".
        fill(*form, QStringLiteral(" 大阪 "), QStringLiteral("::1"), QStringLiteral("0443"),
             QStringLiteral("1380"));
        form->setEncrypted(false);
        // Connected before save(), so the signal cannot be missed even if it is sent at once.
        QSignalSpy saved(form.get(), &ConfigFormController::saved);
        form->save(false);
        QTRY_COMPARE(saved.count(), 1);
        QVERIFY(!form->saving());

        const QList<ConfigProfile> all = listed();
        QCOMPARE(all.size(), 2);
        const ConfigProfile& p = all.at(0);  // in place
        QCOMPARE(p.id, old.id);
        QCOMPARE(p.name, QStringLiteral("大阪"));
        QCOMPARE(p.serverAddr, QStringLiteral("[::1]:0443"));
        QCOMPARE(p.interfaceName, QString());
        QCOMPARE(p.username, old.username);
        QCOMPARE(p.encrypted, false);
        QCOMPARE(p.mtu, 1380);
        QCOMPARE(p.keepAlive, old.keepAlive);
        QCOMPARE(p.createdAt, old.createdAt);
        QVERIFY(p.updatedAt > old.updatedAt);
        // The list that the screens watch is loaded again.
        QTRY_VERIFY(_providers->configsProvider().data().has_value());
        // The new name proves that the cached list was replaced and not merely still present.
        QCOMPARE(_providers->configsProvider().data()->at(0).name, QStringLiteral("大阪"));
    }

    // An id that names no profile gives the form of a new one; saving it adds a profile
    // under a fresh id.
    void unknownIdSavesANewProfile() {
        const auto form = openForm(QStringLiteral("gone"));
        // isEdit() depends on the id the form was given, not on whether a profile was found for
        // it.
        QVERIFY(form->isEdit());
        QCOMPARE(form->property("name").toString(), QString());
        QCOMPARE(form->property("mtu").toString(), QString::number(UiHints::current().defaultMtu));
        fill(*form, QStringLiteral("新"), QStringLiteral("h.example"), QStringLiteral("1"));
        QSignalSpy saved(form.get(), &ConfigFormController::saved);
        form->save(false);
        QTRY_COMPARE(saved.count(), 1);

        const QList<ConfigProfile> all = listed();
        QCOMPARE(all.size(), 1);
        QVERIFY(all.at(0).id != QStringLiteral("gone"));
        QCOMPARE(all.at(0).id.size(), 32);
        QCOMPARE(all.at(0).username, QString());
        QCOMPARE(all.at(0).keepAlive, false);
        // Both times have to come from one reading of the clock; two readings could differ by a
        // tick and fail here now and then.
        QCOMPARE(all.at(0).createdAt, all.at(0).updatedAt);
    }

    // Each check failure shows its message and stores nothing; the message stays until the
    // next save replaces or clears it.
    void invalidFormStoresNothing() {
        const auto form = openForm();
        fill(*form, QStringLiteral("x"), QStringLiteral("h"), QStringLiteral("65536"));
        QSignalSpy saved(form.get(), &ConfigFormController::saved);
        form->save(false);
        // Checked without waiting, because a refused form is answered inside save() and never
        // starts an asynchronous write.
        QCOMPARE(form->errorMessage(), kPort);
        QVERIFY(!form->saving());
        QCOMPARE(saved.count(), 0);
        QVERIFY(listed().isEmpty());

        form->setProperty("port", QStringLiteral("65535"));
        // The port is valid now, so checking gets as far as the MTU and its message replaces the
        // earlier one.
        form->setProperty("mtu", QStringLiteral("9001"));
        form->save(false);
        QCOMPARE(form->errorMessage(), kMtu);

        form->setProperty("mtu", QStringLiteral("9000"));
        form->save(false);
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(form->errorMessage(), QString());
    }

    // A store that cannot write shows "保存失败: " and its text, keeps every input, and the
    // profile already saved stays as it was.
    void storeFailureKeepsInputsAndStoredProfile() {
        // Keeps the profile as the repository returned it, so the comparison at the end is with
        // what was really stored.
        const ConfigProfile old = runTask(repo().save(stored(QStringLiteral("a"))));

        const auto form = openForm(QStringLiteral("a"));
        fill(*form, QStringLiteral("改名"), QStringLiteral("new.example"), QStringLiteral("9"));
        QSignalSpy saved(form.get(), &ConfigFormController::saved);
        QSignalSpy navigate(form.get(), &ConfigFormController::navigate);
        {
            // 16 bytes are too few for a file that holds a profile, so the write fails.
            FileSizeLimit full(16);
            // Uses the save that goes on to the login screen, so the test also shows that a
            // failure stops the navigation.
            form->save(true);
            // Waits inside the block, because the write is finished from the event loop and the
            // limit has to last until then.
            QTRY_VERIFY(!form->saving());
        }
        QVERIFY2(form->errorMessage().startsWith(QStringLiteral("保存失败: ")),
                 qPrintable(form->errorMessage()));
        // The message must hold more than its fixed beginning, so the store's own text has come
        // through.
        QVERIFY(form->errorMessage().size() > QStringLiteral("保存失败: ").size());
        QCOMPARE(saved.count(), 0);
        QCOMPARE(navigate.count(), 0);
        QCOMPARE(form->property("name").toString(), QStringLiteral("改名"));
        QCOMPARE(form->property("host").toString(), QStringLiteral("new.example"));
        QCOMPARE(form->property("port").toString(), QStringLiteral("9"));

        // What a fresh run reads from disk is the profile as it was.
        Providers fresh(ProviderFactories{
            .credentials = [creds = _creds] { return std::shared_ptr<CredentialStore>(creds); }});
        // Separate providers create their own repository, so the answer cannot come from the
        // memory of the one whose save failed.
        const QList<ConfigProfile> onDisk = runTask(fresh.configRepoProvider().read()->list());
        QCOMPARE(onDisk, QList<ConfigProfile>{old});
    }

    // "保存并登录" points the login draft at the profile with empty credentials and opens
    // the login screen; no "已保存".
    void saveThenLoginWritesTheDraft() {
        // The draft starts with another user, password and profile, so anything left over from it
        // would show in the checks below.
        _providers->loginDraftProvider().set(
            {QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("other")});
        const auto form = openForm();
        fill(*form, QStringLiteral("新"), QStringLiteral("h.example"), QStringLiteral("443"));
        QSignalSpy saved(form.get(), &ConfigFormController::saved);
        QSignalSpy navigate(form.get(), &ConfigFormController::navigate);
        form->save(true);
        QTRY_COMPARE(navigate.count(), 1);
        QCOMPARE(navigate.at(0).at(0).toString(), QStringLiteral("/login"));
        QCOMPARE(saved.count(), 0);

        const QList<ConfigProfile> all = listed();
        QCOMPARE(all.size(), 1);
        const LoginDraft draft = _providers->loginDraftProvider().read();
        // Points at the id the save has just created and no longer at "other".
        QCOMPARE(draft.editingId, std::optional(all.at(0).id));
        QCOMPARE(draft.user, QString());
        QCOMPARE(draft.password, QString());
    }

    // New profiles take the encryption the settings choose for new profiles, unless the
    // user picked one first; an edited profile keeps its own.
    void newProfileEncryptionFollowsTheSetting() {
        QSettings().setValue(QStringLiteral("defaultEncrypted"), false);
        const auto fresh = openForm();
        // The form starts out encrypted and the stored setting says otherwise, so the change to
        // false shows that the setting arrived. It is loaded asynchronously, hence the wait.
        QTRY_VERIFY(!fresh->encrypted());

        // The first form has already had the settings loaded. Dropping them gives the second form
        // an answer that is still pending when the user chooses.
        _providers->settingsProvider().invalidate();
        auto picked = std::make_unique<ConfigFormController>();
        picked->setProviders(_providers.get());
        picked->start();
        // The choice falls between start() and the arrival of the settings, which say false and
        // must not overwrite it.
        picked->setEncrypted(true);
        // There is no event to wait for when nothing should happen, so a fixed pause gives a late
        // answer time to do its damage.
        QTest::qWait(50);
        QVERIFY(picked->encrypted());

        ConfigProfile p = stored(QStringLiteral("a"));
        // The opposite of the setting, which is still false, so a form that followed the setting
        // would fail the last check.
        p.encrypted = true;
        runTask(repo().save(p));
        const auto edit = openForm(QStringLiteral("a"));
        QTest::qWait(50);
        QVERIFY(edit->encrypted());
    }
};

QTEST_MAIN(ConfigFormTest)

#include "config_form_test.moc"
