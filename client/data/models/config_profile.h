#pragma once

#include <QObject>
#include <QString>
#include <optional>

// One saved server configuration. Screens read it through its properties.
struct ConfigProfile {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id)
    Q_PROPERTY(QString name MEMBER name)
    Q_PROPERTY(QString serverAddr MEMBER serverAddr)
    Q_PROPERTY(QString interfaceName MEMBER interfaceName)
    Q_PROPERTY(QString username MEMBER username)
    Q_PROPERTY(bool encrypted MEMBER encrypted)
    Q_PROPERTY(int mtu MEMBER mtu)
    Q_PROPERTY(bool keepAlive MEMBER keepAlive)
    Q_PROPERTY(qint64 createdAt MEMBER createdAt)
    Q_PROPERTY(qint64 updatedAt MEMBER updatedAt)

  public:
    static constexpr int kDefaultMtu = 1420;

    QString id;
    QString name;
    QString serverAddr;     // "host:port"
    QString interfaceName;  // empty lets the engine choose
    QString username;
    bool encrypted = true;
    int mtu = kDefaultMtu;
    bool keepAlive = false;
    qint64 createdAt = 0;  // milliseconds since the Unix epoch
    qint64 updatedAt = 0;

    // Fields to replace in copyWith; an absent field keeps its value.
    struct Changes {
        std::optional<QString> id = {};
        std::optional<QString> name = {};
        std::optional<QString> serverAddr = {};
        std::optional<QString> interfaceName = {};
        std::optional<QString> username = {};
        std::optional<bool> encrypted = {};
        std::optional<int> mtu = {};
        std::optional<bool> keepAlive = {};
        std::optional<qint64> createdAt = {};
        std::optional<qint64> updatedAt = {};
    };

    ConfigProfile copyWith(const Changes& changes) const;

    bool operator==(const ConfigProfile&) const = default;
};

size_t qHash(const ConfigProfile& profile, size_t seed = 0);
