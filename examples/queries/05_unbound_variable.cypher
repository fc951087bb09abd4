// m is used without being bound
MATCH (p:Person)-[:REVIEWED]->(:Movie)
RETURN p.name, m.title
