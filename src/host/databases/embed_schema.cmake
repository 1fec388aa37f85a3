# Writes a C++ source that holds every schema script of schema/crm, schema/source
# and schema/config as bytes, so that the program carries its schemas and the
# CP1250 letters in them survive untouched.
#   cmake -DSCHEMA_DIR=<schema folder> -DOUTPUT=<file.cpp> -P embed_schema.cmake
cmake_minimum_required(VERSION 3.20)

set(out "// Generated from the schema scripts at build time; do not edit.\n")
string(APPEND out "#include \"host/databases/schema_scripts.h\"\n\nnamespace kerv::schema {\n\nnamespace {\n\n")
set(lists "")

foreach(group crm source config)
  file(GLOB files "${SCHEMA_DIR}/${group}/*.sql")
  list(SORT files)
  set(entries "")
  set(n 0)
  foreach(f IN LISTS files)
    get_filename_component(name "${f}" NAME)
    file(READ "${f}" hex HEX)
    # A closing zero byte keeps the array non-empty for an empty script; it is not part of the text.
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND out "const unsigned char ${group}_${n}[] = {\n${bytes}0x00};\n\n")
    string(APPEND entries "      {\"${name}\", std::string_view(reinterpret_cast<const char*>(${group}_${n}), sizeof ${group}_${n} - 1)},\n")
    math(EXPR n "${n} + 1")
  endforeach()
  string(APPEND lists "const std::vector<Script>& ${group}Scripts() {\n  static const std::vector<Script> scripts = {\n${entries}  };\n  return scripts;\n}\n\n")
endforeach()

string(APPEND out "}  // namespace\n\n${lists}}  // namespace kerv::schema\n")

# Rewrite only on change, so that an unchanged schema does not recompile.
file(WRITE "${OUTPUT}.tmp" "${out}")
execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${OUTPUT}.tmp" "${OUTPUT}")
file(REMOVE "${OUTPUT}.tmp")
