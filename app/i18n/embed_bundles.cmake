# Writes a C++ source that holds the translation bundles as byte arrays.
#   cmake -DOUTPUT=<file.cpp> -DLOCALES_DIR=<dir> -DLANGUAGES=<tag,...>
#         -DNAMESPACES=<name,...> -P embed_bundles.cmake
# Bundles are read from <LOCALES_DIR>/<tag>/<name>.json and listed language
# by language, each in namespace order.

string(REPLACE "," ";" LANGUAGES "${LANGUAGES}")
string(REPLACE "," ";" NAMESPACES "${NAMESPACES}")
set(entries "")
set(arrays "")
set(index 0)
foreach(tag IN LISTS LANGUAGES)
  if(tag STREQUAL "zh-CN")
    set(language "core::InterfaceLanguage::ZhCN")
  elseif(tag STREQUAL "en-US")
    set(language "core::InterfaceLanguage::EnUS")
  else()
    message(FATAL_ERROR "unknown language ${tag}")
  endif()
  foreach(name IN LISTS NAMESPACES)
    file(READ "${LOCALES_DIR}/${tag}/${name}.json" hex HEX)
    # Every byte as an escape, so that no escape runs into the next character.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" bytes "${hex}")
    string(APPEND arrays "constexpr char kBundle${index}[] = \"${bytes}\";\n")
    string(APPEND entries
           "      {${language}, \"${name}\", {kBundle${index}, sizeof(kBundle${index}) - 1}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
endforeach()

file(WRITE "${OUTPUT}.tmp" "// Generated from locales/ by embed_bundles.cmake; do not edit.
#include \"app/i18n/i18n.h\"

namespace sv::app::i18n {

namespace {
${arrays}}  // namespace

std::span<const Bundle> embedded_bundles() {
  static constexpr Bundle bundles[] = {
${entries}  };
  return bundles;
}

}  // namespace sv::app::i18n
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
