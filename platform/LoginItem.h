#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <optional>

// Why a login item could not be changed; the layers above word it for the user.
struct LoginItemError {
    enum class Kind { badProgramPath, createFolder, write, remove };
    Kind kind = Kind::write;
    QString detail; // the path or the system's own text
};

// Whether the program starts when the user logs in.
class LoginItem {
public:
    using Result = std::expected<void, LoginItemError>;

    virtual ~LoginItem() = default;
    virtual bool isEnabled() const = 0;
    virtual Result enable() = 0;
    virtual Result disable() = 0;

    // The desktop's own mechanism for the running program.
    static LoginItem& system();
};

// An XDG autostart entry, "<config>/autostart/onyra-corvale-agents.desktop", that starts the given
// program file. Desktops honour it in every session that follows the XDG autostart rules.
class AutostartLoginItem final : public LoginItem {
public:
    static constexpr auto fileName = "onyra-corvale-agents.desktop";

    // `folder` empty: $XDG_CONFIG_HOME/autostart (~/.config/autostart).
    explicit AutostartLoginItem(QString program, QString folder = {});

    bool isEnabled() const override;
    Result enable() override;
    Result disable() override;

    QString filePath() const;
    // The entry's text; nothing when the program's path cannot be written as one command argument.
    std::optional<QByteArray> entry() const;
    // One argument of an Exec line, quoted so that no character of the path acts as syntax;
    // nothing for a path holding control characters, which an entry cannot carry.
    static std::optional<QString> execArgument(const QString& path);

private:
    QString m_program;
    QString m_folder;
};
