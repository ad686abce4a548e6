// Builds expected metadata text the way the printer lays it out: one member
// per line, tab-indented, ",\n" between members. Kept apart from the code
// under test so that expectations follow the file format, not the program.
#ifndef QUILLON_TESTS_EXPECTED_JSON_H
#define QUILLON_TESTS_EXPECTED_JSON_H

#include "support/test_support.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace expected {

// A JSON value as text at a given depth; containers are laid out by
// object()/array() below.
struct Value {
  std::string (*render)(const Value &, int depth) = nullptr;
  std::string scalar;
  std::vector<std::pair<std::string, Value>> members; // objects
  std::vector<Value> elements;                        // arrays
};

inline std::string tabs(int n) { return std::string(n, '\t'); }

inline std::string renderScalar(const Value &v, int) { return v.scalar; }

inline std::string renderObject(const Value &v, int depth) {
  std::string text = "{\n";
  for (size_t i = 0; i < v.members.size(); ++i) {
    text += tabs(depth + 1) + "\"" + v.members[i].first + "\" : " +
            v.members[i].second.render(v.members[i].second, depth + 1);
    text += i + 1 < v.members.size() ? ",\n" : "\n";
  }
  return text + tabs(depth) + "}";
}

inline std::string renderArray(const Value &v, int depth) {
  std::string text = "[\n";
  for (size_t i = 0; i < v.elements.size(); ++i) {
    text += tabs(depth + 1) + v.elements[i].render(v.elements[i], depth + 1);
    text += i + 1 < v.elements.size() ? ",\n" : "\n";
  }
  return text + tabs(depth) + "]";
}

inline Value num(int64_t n) {
  Value v;
  v.render = renderScalar;
  v.scalar = std::to_string(n);
  return v;
}

inline Value str(const std::string &s) {
  Value v;
  v.render = renderScalar;
  v.scalar = "\"" + s + "\"";
  return v;
}

inline Value object(std::vector<std::pair<std::string, Value>> members) {
  Value v;
  v.render = renderObject;
  v.members = std::move(members);
  return v;
}

inline Value array(std::vector<Value> elements) {
  Value v;
  v.render = renderArray;
  v.elements = std::move(elements);
  return v;
}

inline Value position(int64_t line, int64_t column, int64_t offset = -1) {
  std::vector<std::pair<std::string, Value>> members = {
      {"line", num(line)}, {"column", num(column)}};
  if (offset >= 0)
    members.push_back({"offset", num(offset)});
  return object(members);
}

inline Value range(Value first, Value last) {
  return object({{"first", first}, {"last", last}});
}

// The members that open the metadata file and the vector document, for the
// source file at path. The two documents write the signature (the file's
// CRC-32) differently, so the caller gives its printf format.
inline std::vector<std::pair<std::string, Value>>
fileIdentity(const std::string &path, const std::string &directory,
             const std::string &name, const char *signatureFormat) {
  char signature[16];
  std::snprintf(signature, sizeof signature, signatureFormat,
                testsupport::referenceCrc(testsupport::readFile(path)));
  return {{"version", str("1.7.0")},
          {"directory", str(directory)},
          {"filename", str(name)},
          {"modified", num(testsupport::modificationTime(path))},
          {"signature", str(signature)}};
}

// The one decision of the metadata file's worked example:
//   int f(int a, int b) {
//     if (a && b)
//       return 1;
// with the keyword at line 2 column 3 and the body at line 3 column 5.
inline Value workedExampleDecision() {
  return object(
      {{"id", num(0)},
       {"token", str("IF_THEN_STMT")},
       {"head", range(position(2, 3), position(2, 12))},
       {"body", range(position(3, 5), position(3, 12))},
       {"structure",
        array({object({{"index", num(0)},
                       {"left", num(1)},
                       {"right", num(2)},
                       {"token", str("OPERATOR_BOOLEAN_AND")},
                       {"head", range(position(2, 7), position(2, 12))}}),
               object({{"index", num(1)},
                       {"parent", num(0)},
                       {"spelling", str("a")},
                       {"head", range(position(2, 7), position(2, 7))}}),
               object({{"index", num(2)},
                       {"parent", num(0)},
                       {"spelling", str("b")},
                       {"head", range(position(2, 12), position(2, 12))}})})}});
}

// A narrowing cast under ! at line 2 and a widening one at line 4, each the
// condition of an if whose body is a return.
inline const char *const castConditions = "int f(int n, int m) {\n"
                                          "  if (!(unsigned char)n)\n"
                                          "    return 1;\n"
                                          "  if ((long)m)\n"
                                          "    return 2;\n"
                                          "  return 0;\n"
                                          "}\n";

// The whole file: the top-level object and its final line end.
inline std::string document(const Value &top) {
  return top.render(top, 0) + "\n";
}

} // namespace expected

#endif
