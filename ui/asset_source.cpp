/*
 * Resolves asset paths to SVG bytes from two compiled-in tables and a run-time registry of inline
 * documents. asset_load() picks the source by the path's prefix, and svg_icon_from_path() turns
 * stored icon text into a path for it, passing inline text through register_inline_svg(). An
 * inline path is made from a hash of the content, so equal text gets an equal path. The tables are
 * built once on first use and then only read; the registry is guarded by its own mutex.
 */
#include "ui/asset_source.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include <QFile>
#include <QResource>

#include "ui/integration.h"

// The generated tables kOwnIconFiles and kBuiltinIconFiles.
#include "asset_table.inc"

// Qt's resource initialiser lives at global scope.
static void init_assets_resource() { Q_INIT_RESOURCE(assets); }

namespace sv::ui {

namespace {

const QString kOwnPrefix = QStringLiteral("sv-icons/");
const QString kInlinePrefix = QStringLiteral("sv-svg/");

QStringList to_list(const char* const* begin, const char* const* end) {
  QStringList list;
  for (auto it = begin; it != end; ++it) list << QString::fromLatin1(*it);
  return list;
}

// The compiled-in bytes of a resource file, without a copy (the resources
// are stored uncompressed).
std::optional<QByteArray> resource_bytes(const QString& path) {
  // The static's initialiser registers the resources once, before the first lookup, even when
  // several threads arrive together.
  static const bool initialised = (init_assets_resource(), true);
  (void)initialised;
  QResource resource(QStringLiteral(":/") + path);
  // data() of a compressed resource would be the compressed bytes, so such a file counts as
  // absent.
  if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression) {
    return std::nullopt;
  }
  // The array only points at the compiled-in data and does not own it.
  return QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()),
                                 static_cast<qsizetype>(resource.size()));
}

// Maps inline paths to their documents for the whole process. Entries are never removed, so a
// stored path stays loadable and total_bytes_ only grows.
class InlineRegistry {
 public:
  static InlineRegistry& instance() {
    static InlineRegistry registry;
    return registry;
  }

  // False when the registry is full.
  bool store(const QString& path, const QByteArray& bytes) {
    // One lock covers the lookup, the limit check and the insertion; otherwise two threads could
    // count the same document twice or pass the limit together.
    std::lock_guard lock(mutex_);
    // A known path succeeds even when the registry is full, and adds nothing to the total.
    if (documents_.contains(path)) return true;
    // Reaching the limit exactly is still allowed.
    if (total_bytes_ + static_cast<std::size_t>(bytes.size()) > kMaxInlineSvgTotalBytes) {
      return false;
    }
    documents_.emplace(path, bytes);
    total_bytes_ += static_cast<std::size_t>(bytes.size());
    return true;
  }

  std::optional<QByteArray> find(const QString& path) const {
    std::lock_guard lock(mutex_);
    const auto it = documents_.find(path);
    if (it == documents_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<QString, QByteArray> documents_;
  std::size_t total_bytes_ = 0;
};

// b must be 1 to 63, as a shift by 64 is undefined; the callers pass 13 to 32.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Mixes the four state words in place. Each line uses results of those before it, so the order is
// part of the hash.
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

const QStringList& own_icon_files() {
  static const QStringList files = to_list(std::begin(kOwnIconFiles), std::end(kOwnIconFiles));
  return files;
}

const QStringList& builtin_icon_files() {
  static const QStringList files =
      to_list(std::begin(kBuiltinIconFiles), std::end(kBuiltinIconFiles));
  return files;
}

AssetLoad asset_load(const QString& path) {
  if (path.isEmpty()) return {};
  if (path.startsWith(kOwnPrefix)) {
    // The binary search needs the table sorted in QString's order; a misplaced entry could be
    // reported as absent.
    if (!std::binary_search(own_icon_files().begin(), own_icon_files().end(), path)) return {};
    return {resource_bytes(path), {}};
  }
  if (path.startsWith(kInlinePrefix)) return {InlineRegistry::instance().find(path), {}};
  QString normalized = path;
  // Lets "icons\check.svg" find "icons/check.svg". It comes after the prefix tests, so own and
  // inline paths need forward slashes, and the error below quotes the path as it was given.
  normalized.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const auto& builtins = builtin_icon_files();
  if (std::binary_search(builtins.begin(), builtins.end(), normalized)) {
    return {resource_bytes(normalized), {}};
  }
  return {std::nullopt, QStringLiteral("could not find asset at path \"%1\"").arg(path)};
}

QStringList asset_list(const QString& prefix) {
  QStringList out;
  for (const QString& file : builtin_icon_files()) {
    if (file.startsWith(prefix)) out << file;
  }
  for (const QString& file : own_icon_files()) {
    if (file.startsWith(prefix)) out << file;
  }
  return out;
}

QString svg_icon_from_path(const QString& stored) {
  const QString text = stored.trimmed();
  if (text.startsWith(QLatin1String("<svg"))) return register_inline_svg(text);
  if (text.startsWith(QLatin1String("i-"))) {
    // "i-ph:push-pin-bold" becomes "ph-push-pin-bold" and then "sv-icons/ph-push-pin-bold.svg". A
    // name not in the table falls through to the folder icon.
    QString rest = text.mid(2);
    rest.replace(QLatin1Char(':'), QLatin1Char('-'));
    const QString path = kOwnPrefix + rest + QStringLiteral(".svg");
    if (std::binary_search(own_icon_files().begin(), own_icon_files().end(), path)) return path;
  }
  return QString::fromLatin1(kFolderIconPath);
}

QString register_inline_svg(const QString& svg) {
  const QByteArray bytes = svg.toUtf8();
  // The limit counts UTF-8 bytes, not characters, and is tested first, so an overlong document
  // never reaches the application's check.
  if (static_cast<std::size_t>(bytes.size()) > kMaxInlineSvgBytes ||
      !integration().inline_svg_allowed(bytes)) {
    return QString::fromLatin1(kFolderIconPath);
  }
  // Padded with zeros to 16 digits: a hash of 0xab gives "sv-svg/00000000000000ab.svg".
  const QString path = kInlinePrefix + QStringLiteral("%1.svg").arg(inline_svg_hash(bytes), 16, 16,
                                                                    QLatin1Char('0'));
  if (!InlineRegistry::instance().store(path, bytes)) return QString::fromLatin1(kFolderIconPath);
  return path;
}

std::uint64_t inline_svg_hash(QByteArrayView utf8) {
  // The message: the bytes followed by 0xFF.
  QByteArray message(utf8.data(), utf8.size());
  message.append(static_cast<char>(0xFF));
  // Includes the 0xFF byte, so a text of 6 bytes has length 7.
  const auto length = static_cast<std::uint64_t>(message.size());

  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  const auto* data = reinterpret_cast<const unsigned char*>(message.constData());
  // The bytes covered by whole 8-byte words: a message of 19 gives 16 and leaves 3 for the last
  // word.
  const std::size_t full = static_cast<std::size_t>(message.size()) / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) {
    std::uint64_t m = 0;
    // Going from byte 7 down to byte 0 puts the first byte lowest, so the result does not depend
    // on the machine's byte order.
    for (int b = 7; b >= 0; --b) m = (m << 8) | data[i + static_cast<std::size_t>(b)];
    v3 ^= m;
    sip_round(v0, v1, v2, v3);
    v0 ^= m;
  }
  // The length's low 8 bits take the top byte; the at most 7 remaining bytes fill the bits below
  // it and cannot overlap.
  std::uint64_t last = length << 56;
  for (std::size_t i = full; i < static_cast<std::size_t>(message.size()); ++i) {
    last |= static_cast<std::uint64_t>(data[i]) << (8 * (i - full));
  }
  v3 ^= last;
  sip_round(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  // Three closing rounds, against one for each word above: the 1 and 3 in the hash's name.
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

}  // namespace sv::ui
