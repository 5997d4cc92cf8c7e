#pragma once

#include "ftp/FtpListing.h"

#include <QDateTime>
#include <QStringList>

#include <vector>

namespace relayon {

// The entries of a listing (MLSD or LIST lines) as the client keeps them.
// Lines that cannot be read are left out.
std::vector<TListItem> ParseListingItems(const QStringList &lines, bool machineReadable, const QDateTime &now);

} // namespace relayon
