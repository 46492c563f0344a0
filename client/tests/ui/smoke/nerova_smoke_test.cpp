// Starts the real program on a virtual X display with a fresh home and looks at its window
// from outside: title, place, size, minimum size, content, a clean exit on close, and its
// icon in a real tray.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "x_window.h"

namespace {

const QString kTitle = QStringLiteral("Nerova · PELIX OPERATOR");

// Where the build found no tray host or no way to send pointer events, the tray row skips.
#if !defined(TRAY_HOST) || !defined(XDOTOOL)
#define TRAY_HOST ""
#define XDOTOOL ""
#endif

// The program with HOME and the XDG folders in a fresh temporary folder, and `preferences` as
// its stored settings file.
class Program {
  public:
    explicit Program(const QStringList& arguments = {},
                     const QMap<QString, QString>& extraEnv = {},
                     const QByteArray& preferences = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), _home.path());
        for (const char* var :
             {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}) {
            const QString dir = _home.path() + '/' + QString::fromLatin1(var).toLower();
            QDir().mkpath(dir);
            QFile::setPermissions(
                dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            env.insert(QString::fromLatin1(var), dir);
        }
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        for (auto it = extraEnv.begin(); it != extraEnv.end(); ++it)
            env.insert(it.key(), it.value());
        if (!preferences.isEmpty()) {
            const QString folder = _home.path() + QStringLiteral("/xdg_config_home/Nerova");
            QDir().mkpath(folder);
            QFile file(folder + QStringLiteral("/Nerova.conf"));
            if (!file.open(QIODevice::WriteOnly) || file.write(preferences) != preferences.size())
                qFatal("cannot write the preferences");
        }
        _process.setProcessEnvironment(env);
        _process.setProcessChannelMode(QProcess::ForwardedChannels);
        _process.start(QStringLiteral(NEROVA_PROGRAM), arguments);
    }

    ~Program() {
        if (_process.state() != QProcess::NotRunning) {
            _process.kill();
            _process.waitForFinished();
        }
    }

    QProcess& process() { return _process; }

  private:
    QTemporaryDir _home;
    QProcess _process;
};

QImage grab(quint32 window) {
    return QGuiApplication::primaryScreen()->grabWindow(window).toImage();
}

int distinctColours(const QImage& image) {
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
    }
    return int(colours.size());
}

// Sampled pixels within a small distance of `colour`.
int pixelsLike(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = 0; y < image.height(); y += 4) {
        for (int x = 0; x < image.width(); x += 4) {
            const QColor p = image.pixelColor(x, y);
            if (qAbs(p.red() - colour.red()) + qAbs(p.green() - colour.green()) +
                    qAbs(p.blue() - colour.blue()) <
                24) {
                ++count;
            }
        }
    }
    return count;
}

// A tray host owning the display's system-tray selection, for as long as the object lives.
class TrayHost {
  public:
    TrayHost() {
        _process.start(QStringLiteral(TRAY_HOST), {QStringLiteral("--non-wmaker"),
                                                   QStringLiteral("-geometry"),
                                                   QStringLiteral("64x64+0+0"),
                                                   QStringLiteral("--bgcolor"),
                                                   QStringLiteral("#20242c")});
        _process.waitForStarted();
    }
    ~TrayHost() {
        _process.kill();
        _process.waitForFinished();
    }

  private:
    QProcess _process;
};

const QByteArray kStartMinimized = QByteArrayLiteral("[General]\nstartMinimized=true\n");

void keep(const QImage& image, const QString& name) {
    const QString dir = QStringLiteral(SMOKE_ARTIFACT_DIR);
    QDir().mkpath(dir);
    QVERIFY(image.save(dir + '/' + name));
}

}  // namespace

class NerovaSmokeTest : public QObject {
    Q_OBJECT

  private slots:
    void windowOpensShowsSplashThenConsentAndClosesCleanly() {
        XDisplay display;
        QVERIFY2(display.connected(), "no X display");
        Program program({QStringLiteral("--first"), QStringLiteral("second arg")});

        // Shown to the X server early (the scene graph draws only into a shown window), but
        // transparent until its first frame is drawn: whenever it can be seen, it has content.
        std::optional<XWindowInfo> window;
        QTRY_VERIFY_WITH_TIMEOUT(
            (window = display.find(kTitle)) && window->viewable && !window->transparent, 20000);
        const QImage first = grab(window->id);
        keep(first, QStringLiteral("nerova-first-frame.png"));
        QCOMPARE(first.size(), QSize(1200, 800));
        QVERIFY2(distinctColours(first) > 8, "the window shows up blank");

        QCOMPARE(window->geometry, QRect(10, 10, 1200, 800));
        QCOMPARE(window->minimumSize, std::optional(QSize(760, 560)));

        // A fresh home has agreed to nothing: the splash gives way to the consent screen.
        QImage later;
        QTRY_VERIFY_WITH_TIMEOUT((later = grab(window->id)) != first, 15000);
        QTest::qWait(1000);  // the page transition ends
        later = grab(window->id);
        keep(later, QStringLiteral("nerova-consent.png"));
        // Its action button, 50 high and up to 460 wide, is in the dark theme's action colour.
        QVERIFY2(pixelsLike(later, QColor(0xFF, 0x7A, 0x1A)) > 600, "no consent button");

        display.close(window->id);
        QVERIFY(program.process().waitForFinished(10000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 0);
    }

    // Started minimised with a tray: only the tray icon shows until a click on it brings the
    // window up; without a tray the same setting shows the window as usual.
    void startMinimisedShowsOnlyTheTrayIcon_data() {
        QTest::addColumn<bool>("withTray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }

    void startMinimisedShowsOnlyTheTrayIcon() {
        QFETCH(bool, withTray);
        XDisplay display;
        QVERIFY2(display.connected(), "no X display");
        if (withTray && QStringLiteral(TRAY_HOST).isEmpty())
            QSKIP("needs wmsystemtray and xdotool");
        std::optional<TrayHost> tray;
        if (withTray) {
            tray.emplace();
            QTest::qWait(500);  // the host takes the tray selection
        }
        Program program({}, {}, kStartMinimized);
        std::optional<XWindowInfo> window;
        if (withTray) {
            std::optional<QRect> icon;
            QTRY_VERIFY_WITH_TIMEOUT((icon = display.embedded(QStringLiteral("nerova"))), 20000);
            QTest::qWait(1500);  // a window about to be shown would be by now
            window = display.find(kTitle);
            QVERIFY2(!window || !window->viewable, "the window shows although minimised");
            keep(QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 64, 64).toImage(),
                 QStringLiteral("nerova-tray.png"));
            const QPoint at = icon->center();
            QCOMPARE(QProcess::execute(QStringLiteral(XDOTOOL),
                                       {QStringLiteral("mousemove"), QString::number(at.x()),
                                        QString::number(at.y()), QStringLiteral("click"),
                                        QStringLiteral("1")}),
                     0);
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            (window = display.find(kTitle)) && window->viewable && !window->transparent, 20000);

        // No tunnel: closing ends the program as it always did.
        display.close(window->id);
        QVERIFY(program.process().waitForFinished(10000));
        QCOMPARE(program.process().exitCode(), 0);
    }

    // No display to open the window on: the toolkit's fatal error becomes exit status 1.
    void noDisplayEndsWithOne() {
        Program program({}, {{QStringLiteral("DISPLAY"), QStringLiteral(":4095")}});
        QVERIFY(program.process().waitForFinished(20000));
        QCOMPARE(program.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.process().exitCode(), 1);
    }
};

QTEST_MAIN(NerovaSmokeTest)

#include "nerova_smoke_test.moc"
