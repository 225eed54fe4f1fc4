#pragma once

#include "models/Role.h"

#include <QString>

namespace ApiConfig {

// The built-in business server base address of a role: ZELQORA_API_PERSONAL / ZELQORA_API_STAFF
// when set and not empty, else the build's default.
QString builtInBase(Role role);

// Adds the PEM certificates of ZELQORA_CA_FILE to the CA certificates of the default TLS
// configuration, beside the system ones. Safe to call again: certificates already present are
// not added twice. Verification itself is never relaxed.
void installTrust();

} // namespace ApiConfig
