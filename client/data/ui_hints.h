#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

// Texts and limits that can change without rebuilding the client. Each has a built-in
// default; the shipped hints file replaces those of its values that are acceptable.
struct UiHints {
    QString namePlaceholder = QStringLiteral("请输入服务名，例如：美国-亚马逊电商");
    QString hostPlaceholder = QStringLiteral("例如：vpn.example.com");
    QString portPlaceholder = QStringLiteral("例如：8443");
    QString brandName = QStringLiteral("Nerova");
    QString statusBrand = QStringLiteral("Nerova 安全网络");
    QString brandTagline = QStringLiteral("企业出海全球互联与安全网络");
    QString updateTitle = QStringLiteral("发现新版本");
    QString updateBody = QStringLiteral("新版本已发布，建议更新以获取最新功能与修复。");
    QString updateLater = QStringLiteral("稍后");
    QString updateNow = QStringLiteral("立即更新");
    QStringList namePresets = {
        QStringLiteral("美国-直播运营"),   QStringLiteral("英国-直播运营"),
        QStringLiteral("美国-亚马逊电商"), QStringLiteral("日本-亚马逊电商"),
        QStringLiteral("新加坡-企业办公"), QStringLiteral("香港-金融专线"),
    };
    int splashMinMs = 1200;
    int defaultMtu = 1420;

    bool operator==(const UiHints&) const = default;

    // The built-in defaults overlaid with the acceptable values of a hints file. Anything
    // unreadable or unacceptable is ignored without a word.
    static UiHints fromJson(const QByteArray& json);

    // The process's hints: the defaults until load has run.
    static const UiHints& current();
    // Reads the shipped hints file into current(); never fails.
    static QCoro::Task<> load();
};
