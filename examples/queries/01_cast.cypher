// Actors of a film, with their roles
MATCH (p:Person)-[r:ACTED_IN]->(m:Movie {title: 'The Matrix'})
RETURN p.name, r.roles
ORDER BY p.name
