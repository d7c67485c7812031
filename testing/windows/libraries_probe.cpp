// Each library of the Windows prefix, linked as the program links it and run under Wine:
// one small real use of each, so that a library that is missing, built without a part the
// program needs (SQLite's FTS5, ICU's dictionaries, curl's TLS) or linked without what it
// needs in turn fails here rather than in the program.
//
// Asio first: it brings winsock2.h, which must come before windows.h.
#include <asio.hpp>

#include <archive.h>
#include <archive_entry.h>
#include <argon2.h>
#include <blake3.h>
#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <gumbo.h>
#include <leptonica/allheaders.h>
#include <openssl/evp.h>
#include <re2/re2.h>
#include <sodium.h>
#include <tesseract/baseapi.h>
#include <unicode/brkiter.h>
#include <xlsxwriter.h>
#include <zbar.h>
#include <zip.h>
#include <zlib.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <date/date.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#define NANOSVG_IMPLEMENTATION
#include <nanosvg.h>
#define NANOSVGRAST_IMPLEMENTATION
#include <nanosvgrast.h>

namespace {

// Only builds the path. The names are fixed, so a file from an earlier run may be there and
// callers must overwrite it.
std::filesystem::path temp_file(const char* name) {
  return std::filesystem::temp_directory_path() / name;
}

TEST(Libraries, SqliteHasFts5TrigramsAndJson) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  // The trigram tokenizer indexes every run of three characters, so a search matches inside words:
  // 'board' is found in 'clipboard' through boa, oar and ard.
  db.exec("CREATE VIRTUAL TABLE t USING fts5(x, tokenize = 'trigram')");
  db.exec("INSERT INTO t VALUES ('clipboard history')");
  EXPECT_EQ(db.execAndGet("SELECT count(*) FROM t WHERE t MATCH 'board'").getInt(), 1);
  EXPECT_EQ(db.execAndGet("SELECT json_extract('{\"a\": 7}', '$.a')").getInt(), 7);
}

TEST(Libraries, HeaderLibraries) {
  EXPECT_EQ(fmt::format("{:>4}", 7), "   7");
  // ordered_json keeps the order of insertion; the plain json type would sort the keys and dump a
  // before b.
  const auto json = nlohmann::ordered_json::parse(R"({"b":1,"a":2})");
  EXPECT_EQ(json.dump(), R"({"b":1,"a":2})");
  const tl::expected<int, std::string> failed = tl::make_unexpected("no");
  EXPECT_FALSE(failed.has_value());
  EXPECT_TRUE((date::year{2024} / 2 / 29).ok());
  asio::io_context context;
  bool ran = false;
  asio::post(context, [&] { ran = true; });
  // Runs the posted handler on this thread and returns when no work is left, so `ran` needs no
  // lock.
  context.run();
  EXPECT_TRUE(ran);
}

TEST(Libraries, Cryptography) {
  // Must precede the other sodium calls. It gives 0 the first time, 1 when already initialised and
  // -1 on failure.
  ASSERT_GE(sodium_init(), 0);
  unsigned char key[crypto_aead_xchacha20poly1305_ietf_KEYBYTES];
  crypto_aead_xchacha20poly1305_ietf_keygen(key);
  const unsigned char salt[16] = {1, 2, 3};
  unsigned char hash[32];
  // One pass over 64 KiB in two lanes, above Argon2's minimum of 8 KiB per lane, which keeps the
  // test quick.
  EXPECT_EQ(argon2id_hash_raw(1, 64, 2, "secret", 6, salt, sizeof salt, hash, sizeof hash),
            ARGON2_OK);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  ASSERT_EQ(EVP_Digest("abc", 3, digest, &length, EVP_sha256(), nullptr), 1);
  EXPECT_EQ(length, 32u);
  // The SHA-256 digest of "abc" begins with ba, so a wrong result is noticed as well as a failed
  // call.
  EXPECT_EQ(digest[0], 0xba);
  EVP_PKEY* x25519 = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
  EXPECT_NE(x25519, nullptr);
  EVP_PKEY_free(x25519);
  blake3_hasher hasher;
  blake3_hasher_init(&hasher);
  blake3_hasher_update(&hasher, "abc", 3);
  uint8_t b3[BLAKE3_OUT_LEN];
  blake3_hasher_finalize(&hasher, b3, sizeof b3);
  EXPECT_EQ(b3[0], 0x64);
  EXPECT_EQ(b3[1], 0x37);
}

TEST(Libraries, TextLibraries) {
  EXPECT_TRUE(RE2::FullMatch("abc123", "[a-z]+\\d+"));
  // The Chinese dictionary joins 历史; without it every ideograph stands alone.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> words(
      icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
  ASSERT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  words->setText(icu::UnicodeString::fromUTF8("剪贴板历史 hello"));
  std::vector<int> boundaries;
  // Offsets count UTF-16 units: three single ideographs end at 1, 2 and 3, the joined word at 5,
  // the space at 6 and hello at 11. Without the dictionary there would also be a boundary at 4.
  for (int at = words->first(); at != icu::BreakIterator::DONE; at = words->next()) {
    boundaries.push_back(at);
  }
  EXPECT_EQ(boundaries, (std::vector<int>{0, 1, 2, 3, 5, 6, 11}));
  std::string upper;
  // Needs full case mapping, as one letter becomes two and the text grows from six characters to
  // seven.
  icu::UnicodeString::fromUTF8("straße").toUpper(icu::Locale::getRoot()).toUTF8String(upper);
  EXPECT_EQ(upper, "STRASSE");
}

TEST(Libraries, HtmlParser) {
  GumboOutput* output = gumbo_parse("<p class=x>hi<b>there");
  ASSERT_NE(output, nullptr);
  // The parser supplies the html, head and body elements that the input leaves out, so child 1 of
  // the root is the body. The unclosed b stays inside the p, which leaves the body a single child.
  const GumboVector& body =
      static_cast<GumboNode*>(output->root->v.element.children.data[1])->v.element.children;
  ASSERT_EQ(body.length, 1u);
  EXPECT_EQ(static_cast<GumboNode*>(body.data[0])->v.element.tag, GUMBO_TAG_P);
  // Frees the whole tree, so `body` must not be used after this.
  gumbo_destroy_output(&kGumboDefaultOptions, output);
}

TEST(Libraries, DrawingsAndCodes) {
  // A red square in the middle of a 16-pixel drawing.
  char svg[] = R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16">)"
               R"(<rect x="4" y="4" width="8" height="8" fill="#ff0000"/></svg>)";
  // nsvgParse modifies the text while parsing, hence the mutable array.
  NSVGimage* drawing = nsvgParse(svg, "px", 96);
  ASSERT_NE(drawing, nullptr);
  NSVGrasterizer* rasterizer = nsvgCreateRasterizer();
  std::vector<unsigned char> rgba(16 * 16 * 4);
  nsvgRasterize(rasterizer, drawing, 0, 0, 1, rgba.data(), 16, 16, 16 * 4);
  nsvgDeleteRasterizer(rasterizer);
  nsvgDelete(drawing);
  // Pixel (8, 8) lies in the square, which spans 4 to 12 both ways; its four bytes start at (8 *
  // 16 + 8) * 4 = 544.
  const unsigned char* middle = &rgba[(8 * 16 + 8) * 4];
  EXPECT_EQ((std::vector<int>{middle[0], middle[1], middle[2], middle[3]}),
            (std::vector<int>{255, 0, 0, 255}));
  // The alpha of the top left pixel, which the square does not cover and which stays transparent.
  EXPECT_EQ(rgba[3], 0);

  // A QR code of Chinese and accented text (a binary PBM), read back as UTF-8: the
  // character set conversion of zbar's Windows build.
  std::ifstream file(SV_QR_FIXTURE, std::ios::binary);
  std::string magic;
  int width = 0, height = 0;
  file >> magic >> width >> height;
  // Skips the single whitespace byte after the height; otherwise all the pixel data would be
  // shifted by one byte.
  file.get();
  ASSERT_EQ(magic, "P4");
  // PBM rows are padded to whole bytes: a width of 29 takes 4.
  const int row_bytes = (width + 7) / 8;
  std::vector<char> bits(static_cast<std::size_t>(row_bytes * height));
  ASSERT_TRUE(file.read(bits.data(), static_cast<std::streamsize>(bits.size())));
  std::vector<unsigned char> grey(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The leftmost pixel is the highest bit, and a set bit is black. For x = 10 this reads byte
      // 1 of the row and shifts it by 5.
      const bool black = (bits[static_cast<std::size_t>(y * row_bytes + x / 8)] >> (7 - x % 8)) & 1;
      grey[static_cast<std::size_t>(y * width + x)] = black ? 0 : 255;
    }
  }
  zbar::zbar_image_scanner_t* scanner = zbar::zbar_image_scanner_create();
  zbar::zbar_image_scanner_set_config(scanner, zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
  zbar::zbar_image_t* image = zbar::zbar_image_create();
  // Y800 is one byte of brightness per pixel, the layout of `grey`.
  zbar::zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar::zbar_image_set_size(image, static_cast<unsigned>(width), static_cast<unsigned>(height));
  // With no cleanup handler the vector keeps ownership of the pixels, so it must outlive the
  // image.
  zbar::zbar_image_set_data(image, grey.data(), grey.size(), nullptr);
  // The result is the number of symbols decoded; 0 means none and -1 an error.
  ASSERT_EQ(zbar::zbar_scan_image(scanner, image), 1);
  const zbar::zbar_symbol_t* code = zbar::zbar_image_first_symbol(image);
  EXPECT_EQ(std::string(zbar::zbar_symbol_get_data(code)), "剪贴板 Skelvoran ünï");
  zbar::zbar_image_destroy(image);
  zbar::zbar_image_scanner_destroy(scanner);
}

TEST(Libraries, Archives) {
  const std::string text = "clipboard history";
  const auto zip_path = temp_file("sv-libraries-probe.zip").string();
  int error = 0;
  zip_t* zip = zip_open(zip_path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr) << error;
  // The last argument, 0, leaves `text` owned by the caller. libzip reads it only in zip_close, so
  // it must live until then.
  zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
  ASSERT_GE(zip_file_add(zip, "a.txt", source, ZIP_FL_OVERWRITE), 0);
  ASSERT_EQ(zip_close(zip), 0);
  zip = zip_open(zip_path.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(zip, nullptr) << error;
  EXPECT_EQ(zip_get_num_entries(zip, 0), 1);
  // Closes the archive without writing anything.
  zip_discard(zip);

  std::vector<char> buffer(1 << 16);
  size_t used = 0;
  archive* out = archive_write_new();
  archive_write_add_filter_gzip(out);
  archive_write_set_format_pax_restricted(out);
  ASSERT_EQ(archive_write_open_memory(out, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_pathname(entry, "a.txt");
  // The tar header records the size, so it must be set before the header is written.
  archive_entry_set_size(entry, static_cast<la_int64_t>(text.size()));
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_entry_set_perm(entry, 0644);
  ASSERT_EQ(archive_write_header(out, entry), ARCHIVE_OK);
  archive_write_data(out, text.data(), text.size());
  archive_entry_free(entry);
  // Closing flushes the gzip stream, so `used` holds the full length only from here on; the reader
  // below depends on it.
  archive_write_free(out);
  archive* in = archive_read_new();
  archive_read_support_filter_gzip(in);
  archive_read_support_format_tar(in);
  ASSERT_EQ(archive_read_open_memory(in, buffer.data(), used), ARCHIVE_OK);
  archive_entry* read = nullptr;
  ASSERT_EQ(archive_read_next_header(in, &read), ARCHIVE_OK);
  EXPECT_STREQ(archive_entry_pathname(read), "a.txt");
  // The entry behind `read` belongs to the reader and goes with it, so its name is checked first.
  archive_read_free(in);

  // compressBound gives the worst case, so the output always fits. `packed_size` goes in as the
  // capacity and comes back as the length used.
  std::vector<Bytef> packed(compressBound(text.size()));
  uLongf packed_size = packed.size();
  ASSERT_EQ(compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()),
                     text.size()),
            Z_OK);

  const auto xlsx_path = temp_file("sv-libraries-probe.xlsx").string();
  lxw_workbook* workbook = workbook_new(xlsx_path.c_str());
  ASSERT_NE(workbook, nullptr);
  worksheet_write_string(workbook_add_worksheet(workbook, nullptr), 0, 0, "剪贴板", nullptr);
  // The workbook is written and freed here, so the file can be measured only afterwards.
  EXPECT_EQ(workbook_close(workbook), LXW_NO_ERROR);
  EXPECT_GT(std::filesystem::file_size(xlsx_path), 0u);
}

TEST(Libraries, CurlWithSchannel) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // Null when curl was built without TLS; checked first because a std::string cannot be made from
  // null.
  ASSERT_NE(info->ssl_version, nullptr);
  EXPECT_NE(std::string(info->ssl_version).find("Schannel"), std::string::npos);
  CURLU* url = curl_url();
  ASSERT_EQ(curl_url_set(url, CURLUPART_URL, "https://example.org/a?b=1", 0), CURLUE_OK);
  char* host = nullptr;
  // Hands out an allocated copy, released with curl_free. Only the URL parser runs; nothing is
  // sent over the network.
  ASSERT_EQ(curl_url_get(url, CURLUPART_HOST, &host, 0), CURLUE_OK);
  EXPECT_STREQ(host, "example.org");
  curl_free(host);
  curl_url_cleanup(url);
}

TEST(Libraries, RecognitionEngine) {
  // A PNG round trip through Leptonica, which reads the images it recognises.
  PIX* image = pixCreate(8, 8, 32);
  ASSERT_NE(image, nullptr);
  l_uint8* png = nullptr;
  size_t png_size = 0;
  // Allocates the PNG buffer, which the caller releases with lept_free.
  ASSERT_EQ(pixWriteMem(&png, &png_size, image, IFF_PNG), 0);
  PIX* back = pixReadMem(png, png_size);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(pixGetWidth(back), 8);
  pixDestroy(&back);
  pixDestroy(&image);
  lept_free(png);
  // Asking for the version calls into Tesseract without needing any language data.
  EXPECT_STRNE(tesseract::TessBaseAPI::Version(), "");
}

}  // namespace
