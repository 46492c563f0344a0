#pragma once

#include <QLocale>
#include <QStringList>

// The supported locale, Chinese (China) or English (United States), that the system's
// preferred languages pick: an exact match first, then a match of the language alone, else
// Chinese.
QLocale chooseLocale(const QStringList& uiLanguages);

// Makes `locale` the default and installs Qt's own translations of its built-in texts.
void applyLocale(const QLocale& locale);
