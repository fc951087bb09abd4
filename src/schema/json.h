// The schema's JSON text: a compact writer and a strict reader whose error
// messages carry the line and column at which the problem was detected.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "schema/schema.h"
#include "util/json_scan.h"

namespace graphwarden::schema {

// {"nodes":{label:[prop,...],...},"relationships":{type:[src,tgt,[prop,...]],...}}
// with no whitespace; members in the containers' iteration order. A type
// with several endpoint pairs is an array of such triples, its first pair
// first, each with the type's whole property list.
std::string to_json(const Schema& schema);

// A reader failure: the message and where it was detected.
using JsonReadError = util::JsonReadError;

// Reads a schema from its JSON text (an object with "nodes" and
// "relationships", or a two-element array of the same). A failed read
// produces no schema.
std::variant<Schema, JsonReadError> from_json(std::string_view text);

}  // namespace graphwarden::schema
