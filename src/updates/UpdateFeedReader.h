#pragma once

#include "updates/UpdateFramework.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace cw {

// The feed's format: one JSON object {"items": [...]}, each item
//   {"version": "1.4.0", "notes": "<p>…</p>", "channel": "beta", "os": "linux",
//    "arch": "x86_64", "package": "zip", "informationOnly": false,
//    "url": "https://…/cuewright-1.4.0-linux-x86_64.zip", "length": 123456,
//    "sha256": "<64 hex digits>", "signature": "<base64 of 64 bytes>"}
// signed as a whole by a detached Ed25519 signature. Nothing of an unsigned feed is
// trusted: its items all read as unsigned.
namespace UpdateFeedReader {

// nullopt when the bytes are not a feed at all. An item with fields of the wrong type is
// left out; an item missing what an install needs (an HTTPS address, a length, a digest,
// a signature) reads as unsigned.
std::optional<UpdateFeed> read(const QByteArray& bytes, bool signatureValid);

// The item with the highest version (the earlier one on a tie), whatever else it is.
std::optional<UpdateFeedItem> newest(const UpdateFeed& feed);

} // namespace UpdateFeedReader

} // namespace cw
