#pragma once

#include <QString>
#include <optional>

// The four agent personas; stored and sent by their raw values.
enum class CorvaleAgent { dorak, temsa, rulo, yvra };
