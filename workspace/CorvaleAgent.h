#pragma once

#include <QString>
#include <array>
#include <optional>

// The four agent personas; stored and sent by their raw values.
enum class CorvaleAgent { dorak, temsa, rulo, yvra };

namespace CorvaleAgents {

// Every persona in menu order (hot keys 1 to 4 follow it).
inline constexpr std::array<CorvaleAgent, 4> all = {CorvaleAgent::dorak, CorvaleAgent::temsa, CorvaleAgent::rulo,
                                                    CorvaleAgent::yvra};

// The persona id: "dorak", "temsa", "rulo", "yvra".
inline QString rawValue(CorvaleAgent agent) {
    switch (agent) {
    case CorvaleAgent::dorak:
        return QStringLiteral("dorak");
    case CorvaleAgent::temsa:
        return QStringLiteral("temsa");
    case CorvaleAgent::rulo:
        return QStringLiteral("rulo");
    case CorvaleAgent::yvra:
        return QStringLiteral("yvra");
    }
    return QStringLiteral("dorak");
}

// Exact match only: "Dorak" is no persona.
inline std::optional<CorvaleAgent> fromRaw(const QString& raw) {
    for (CorvaleAgent agent : all)
        if (rawValue(agent) == raw)
            return agent;
    return std::nullopt;
}

// The id with its first letter capitalised ("Dorak"): how titles, greetings and notices name a persona.
inline QString capitalisedName(CorvaleAgent agent) {
    QString name = rawValue(agent);
    name[0] = name[0].toUpper();
    return name;
}

// The Estonian genitive of the persona's name, as in "Küsi Doraki lt…".
inline QString estonianGenitive(CorvaleAgent agent) {
    switch (agent) {
    case CorvaleAgent::dorak:
        return QStringLiteral("Doraki");
    case CorvaleAgent::temsa:
        return QStringLiteral("Temsa");
    case CorvaleAgent::rulo:
        return QStringLiteral("Ruloe");
    case CorvaleAgent::yvra:
        return QStringLiteral("Yvrai");
    }
    return QStringLiteral("Doraki");
}

} // namespace CorvaleAgents
