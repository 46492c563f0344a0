// Every field of the stored records, reached through the records' own properties, must survive
// copyWith, count in == and qHash, and come back from the store. A field added to a record and
// forgotten in one of those places fails here, instead of silently dropping user data.

#include <QFile>
#include <QMetaEnum>
#include <QMetaProperty>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>

#include "data/models/app_settings.h"
#include "data/models/config_profile.h"
#include "data/repositories/config_repo.h"
#include "data/repositories/settings_repo.h"
#include "memory_credential_store.h"
#include "run_task.h"
#include "temp_home.h"

namespace {

template <typename Record>
QString describe(const Record& record) {
    QStringList fields;
    const QMetaObject& meta = Record::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        const QMetaProperty prop = meta.property(i);
        fields << QStringLiteral("%1=%2").arg(QLatin1String(prop.name()),
                                              prop.readOnGadget(&record).toString());
    }
    return QLatin1Char('{') + fields.join(QLatin1Char(',')) + QLatin1Char('}');
}

// Stands in for any field's value, so that aggregate initialisation counts a record's fields.
struct AnyField {
    template <typename T>
    operator T() const;
};

template <typename Record, typename... Fields>
constexpr int fieldCount() {
    if constexpr (requires { Record{Fields{}..., AnyField{}}; }) {
        return fieldCount<Record, Fields..., AnyField>();
    } else {
        return sizeof...(Fields);
    }
}

// A value of the property's type that differs from `current`; invalid for a type this test
// has no value for yet.
QVariant otherValue(const QMetaProperty& prop, const QVariant& current) {
    if (prop.isEnumType()) {
        const QMetaEnum values = prop.enumerator();
        for (int k = 0; k < values.keyCount(); ++k) {
            if (values.value(k) == current.toInt()) continue;
            QVariant other(values.value(k));
            other.convert(prop.metaType());
            return other;
        }
        return {};
    }
    switch (prop.metaType().id()) {
        case QMetaType::Bool:
            return !current.toBool();
        case QMetaType::Int:
            return current.toInt() + 7;
        case QMetaType::LongLong:
            return current.toLongLong() + 1234567890123;
        case QMetaType::QString:
            // Quotes, a backslash and CJK text go through every store's escaping.
            return current.toString() + QStringLiteral("\"改\\") + QLatin1String(prop.name());
        default:
            return {};
    }
}

// The record with the property at `index` set to another value than it has by default; none
// (and the test failed) when the property cannot be set.
template <typename Record>
std::optional<Record> withOtherValue(int index) {
    Record record;
    const QMetaProperty prop = Record::staticMetaObject.property(index);
    const QVariant value = otherValue(prop, prop.readOnGadget(&record));
    if (!value.isValid()) {
        QTest::qFail(qPrintable(QStringLiteral("no test value for a property of type %1")
                                    .arg(QLatin1String(prop.typeName()))),
                     __FILE__, __LINE__);
        return std::nullopt;
    }
    if (!prop.writeOnGadget(&record, value) || prop.readOnGadget(&record) != value) {
        QTest::qFail("the property cannot be written (it must be, for this test to reach it)",
                     __FILE__, __LINE__);
        return std::nullopt;
    }
    return record;
}

template <typename Record>
void propertyRows() {
    QTest::addColumn<int>("index");
    const QMetaObject& meta = Record::staticMetaObject;
    for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
        QTest::newRow(meta.property(i).name()) << i;
    }
}

// The record of the current row, with its field changed, once ==, qHash and copyWith have been
// seen to keep that field; none when one of them fails.
template <typename Record>
std::optional<Record> changedAndCopied() {
    QFETCH(int, index);
    const std::optional<Record> changed = withOtherValue<Record>(index);
    if (!changed) return std::nullopt;
    const Record original;
    const auto check = [](bool holds, const char* fault) {
        if (!holds) QTest::qFail(fault, __FILE__, __LINE__);
        return holds;
    };
    if (!check(!(*changed == original), "== does not compare the field") ||
        !check(qHash(*changed) != qHash(original), "qHash leaves the field out") ||
        !check(changed->copyWith({}) == *changed, "copyWith drops the field")) {
        return std::nullopt;
    }
    return changed;
}

}  // namespace

char* toString(const ConfigProfile& profile) {
    return qstrdup(qPrintable(describe(profile)));
}

char* toString(const AppSettings& settings) {
    return qstrdup(qPrintable(describe(settings)));
}

class RecordFieldsTest : public QObject {
    Q_OBJECT

    std::optional<TempHome> _home;

  private slots:
    void initTestCase() { _home.emplace(); }

    // A field without a property would escape the walks below.
    void everyFieldIsAProperty() {
        const QMetaObject& profile = ConfigProfile::staticMetaObject;
        QCOMPARE(fieldCount<ConfigProfile>(), profile.propertyCount() - profile.propertyOffset());
        const QMetaObject& settings = AppSettings::staticMetaObject;
        QCOMPARE(fieldCount<AppSettings>(), settings.propertyCount() - settings.propertyOffset());
    }

    void configProfileFieldReachesEveryCopy_data() { propertyRows<ConfigProfile>(); }

    void configProfileFieldReachesEveryCopy() {
        const std::optional<ConfigProfile> changed = changedAndCopied<ConfigProfile>();
        if (!changed) return;

        QFile::remove(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                      QStringLiteral("/configs.json"));
        const auto credentials = std::make_shared<MemoryCredentialStore>();
        ConfigRepo repo(credentials);
        const ConfigProfile stored = runTask(repo.save(*changed));
        // Saving stamps the time; everything else is kept as given.
        QCOMPARE(stored, changed->copyWith({.updatedAt = stored.updatedAt}));
        ConfigRepo nextRun(credentials);
        const std::optional<ConfigProfile> reloaded = runTask(nextRun.find(changed->id));
        QVERIFY2(reloaded, "configs.json lost the profile");
        QCOMPARE(*reloaded, stored);
    }

    void appSettingsFieldReachesEveryCopy_data() { propertyRows<AppSettings>(); }

    void appSettingsFieldReachesEveryCopy() {
        const std::optional<AppSettings> changed = changedAndCopied<AppSettings>();
        if (!changed) return;

        QSettings().clear();
        runTask(runTask(SettingsRepo::open())->save(*changed));
        QCOMPARE(runTask(SettingsRepo::open())->load(), *changed);
    }
};

QTEST_GUILESS_MAIN(RecordFieldsTest)
#include "record_fields_test.moc"
