// A misspelt label: Persn for Person
MATCH (p:Persn)-[:DIRECTED]->(m:Movie)
RETURN p.name, m.title
