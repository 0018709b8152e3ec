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

} // namespace CorvaleAgents
