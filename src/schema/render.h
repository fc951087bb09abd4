// Text renderings of a schema for language-model prompts. Every list is
// sorted, so equal schemas render identically however they were built.
#pragma once

#include <string>

#include "schema/schema.h"

namespace graphwarden::schema {

// An aligned plain-text listing under "Graph Schema" headings.
std::string to_prompt(const Schema& schema);
// Two Markdown tables, nodes and relationships.
std::string to_markdown(const Schema& schema);
// Cypher-like patterns, one per label and per relationship type.
std::string to_cypher_context(const Schema& schema);

}  // namespace graphwarden::schema
