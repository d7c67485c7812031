# sv_embed_migrations(<output.cpp> <a.sql> <b.sql> ...)
# Writes the migration scripts byte for byte into a C++ source, so that the
# checksums recorded in a database are those of exactly these texts (their CR LF
# line ends included). Runs at configure time; editing a script reconfigures.
function(sv_embed_migrations OUTPUT)
  set(INPUTS ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${INPUTS})

  set(body "")
  set(index 0)
  foreach(input IN LISTS INPUTS)
    file(READ "${input}" hex HEX)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    string(APPEND body "constexpr char kScript${index}[] = {${bytes}};\n")
    math(EXPR index "${index} + 1")
  endforeach()

  set(views "")
  math(EXPR last "${index} - 1")
  foreach(i RANGE ${last})
    string(APPEND views "    std::string_view(kScript${i}, sizeof kScript${i}),\n")
  endforeach()

  file(WRITE "${OUTPUT}.tmp" "// Generated from core/db/migrations/*.sql; do not edit.
#include <array>
#include <string_view>

namespace sv::core::db::detail {
namespace {
${body}}  // namespace

extern const std::array<std::string_view, ${index}> kMigrationScripts = {
${views}};

}  // namespace sv::core::db::detail
")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
endfunction()
