// SPDX-License-Identifier: GPL-3.0-or-later
// Precompiled for every target: the heavy toolkit headers and the standard library.
#pragma once

#include <gtkmm.h>
#include <webkit/webkit.h>
#include <adwaita.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
