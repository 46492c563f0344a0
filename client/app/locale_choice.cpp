/*
 * Matches the system's language list against the supported locales, then makes a chosen locale the
 * default and loads Qt's translations for it.
 */
#include "app/locale_choice.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <array>

namespace {

// The order matters: the first entry is the fallback when nothing matches.
const std::array<QLocale, 2>& supported() {
    static const std::array<QLocale, 2> locales = {
        QLocale(QLocale::Chinese, QLocale::China),
        QLocale(QLocale::English, QLocale::UnitedStates),
    };
    return locales;
}

// A language tag as written: QLocale would fill in a territory the tag does not name.
struct Tag {
    QLocale::Language language;
    QLocale::Territory territory;
};

Tag parse(const QString& name) {
    const QStringList parts = QString(name).replace(u'_', u'-').split(u'-');
    Tag tag{QLocale::codeToLanguage(parts.front()), QLocale::AnyTerritory};
    // Parts that are no territory, such as a script, are skipped: "zh_Hans_CN" yields Chinese and
    // China.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QLocale::Territory t = QLocale::codeToTerritory(parts[i]);
        if (t != QLocale::AnyTerritory) tag.territory = t;
    }
    return tag;
}

}  // namespace

QLocale chooseLocale(const QStringList& uiLanguages) {
    QList<Tag> wanted;
    for (const QString& name : uiLanguages) wanted.append(parse(name));
    // Exact matches are sought through the whole list first, so "en-GB", "zh-CN" picks Chinese
    // although English is preferred. "en-GB" alone gets English (United States) from the second
    // pass.
    for (const Tag& want : wanted) {
        for (const QLocale& have : supported()) {
            if (want.language == have.language() && want.territory == have.territory()) {
                return have;
            }
        }
    }
    for (const Tag& want : wanted) {
        for (const QLocale& have : supported()) {
            if (want.language == have.language()) return have;
        }
    }
    return supported().front();
}

void applyLocale(const QLocale& locale) {
    QLocale::setDefault(locale);
    // An installed translator must stay alive, so the application owns it; the application object
    // must therefore exist already.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
    } else {
        delete translator;
    }
}
