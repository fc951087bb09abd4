// An undeclared property (year; the schema has released) and a misspelt type
MATCH (m:Movie)-[:IN_GENRE]->(g:Genre)
WHERE m.year > 2000
MATCH (p:Person)-[:REVIEWD]->(m)
RETURN g.name, count(p) AS reviewers
