#pragma once

#include <QString>

namespace relayon {

// The error box of a connection refused over the server's SSH host key or
// TLS certificate, as rich text: the fingerprints in a fixed-pitch font, the
// warning that someone may be listening in, and what to do in the window.
// Empty when the text names no fingerprint.
QString KeyFailureHtml(const QString &text);

} // namespace relayon
