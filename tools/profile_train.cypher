MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
WHERE m.released > 2000
RETURN p.name, count(m) AS movies
ORDER BY movies DESC
LIMIT 10

MATCH (m:Movie {title: "The Matrix"})<-[r:ACTED_IN]-(a:Person)
RETURN a.name AS actor, r.roles AS roles

MATCH (p:Person)-[:DIRECTED]->(m:Movie)-[:IN_GENRE]->(g:Genre)
WITH g.name AS genre, count(DISTINCT p) AS directors
WHERE directors > 2
RETURN genre, directors ORDER BY directors DESC

MATCH (m:Movie) WHERE toLower(m.title) CONTAINS 'love' RETURN m.title, m.released

MATCH (p:Person) WHERE p.born IS NOT NULL AND p.born < 1960 RETURN p.name, p.born ORDER BY p.born ASC LIMIT 5

MATCH (p:Person)-[r:REVIEWED]->(m:Movie)
RETURN m.title, avg(r.rating) AS averageRating, count(r) AS reviews
ORDER BY averageRating DESC LIMIT 3

MATCH (a:Person)-[:ACTED_IN]->(m:Movie)<-[:DIRECTED]-(d:Person)
WHERE a = d
RETURN a.name, collect(m.title) AS movies

OPTIONAL MATCH (m:Movie)<-[:REVIEWED]-(p:Person)
RETURN m.title, count(p) AS reviewers

MATCH (m:Movie)
WHERE m.released >= 1990 AND m.released < 2000
RETURN m.released AS year, count(*) AS total
ORDER BY year

MATCH (p:Person {name: $name})-[:ACTED_IN]->(m:Movie)
RETURN m.title AS title, m.released AS released
ORDER BY released DESC
SKIP 5 LIMIT 10

MATCH (p:Person)
WHERE p.name STARTS WITH 'Tom'
RETURN p.name, p.born

MATCH (g:Genre)<-[:IN_GENRE]-(m:Movie)
RETURN g.name AS genre, collect(m.title)[0..5] AS sample, size(collect(m)) AS movieCount

MATCH (p1:Person)-[:ACTED_IN]->(m:Movie)<-[:ACTED_IN]-(p2:Person)
WHERE p1.name < p2.name
RETURN p1.name, p2.name, count(m) AS together
ORDER BY together DESC LIMIT 20

MATCH path = shortestPath((a:Person {name: 'Kevin Bacon'})-[*..6]-(b:Person {name: 'Meg Ryan'}))
RETURN length(path) AS hops, [n IN nodes(path) | coalesce(n.name, n.title)] AS names

MATCH (m:Movie)
RETURN m.title,
  CASE
    WHEN m.released < 1980 THEN 'classic'
    WHEN m.released < 2000 THEN 'modern'
    ELSE 'recent'
  END AS era

MATCH (p:Person)
WHERE EXISTS { MATCH (p)-[:DIRECTED]->(:Movie) }
RETURN p.name AS director

MATCH (p:Person)
WHERE NOT (p)-[:ACTED_IN]->(:Movie)
RETURN p.name LIMIT 25

MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
WITH p, collect(m) AS movies
WHERE size(movies) >= 3
RETURN p.name, [x IN movies | x.title] AS titles

UNWIND ['Drama', 'Comedy', 'Action'] AS name
MATCH (g:Genre {name: name})<-[:IN_GENRE]-(m:Movie)
RETURN name, count(m) AS movies

MATCH (m:Movie)
WHERE m.tagline =~ '.*(?i)world.*'
RETURN m.title, m.tagline

MATCH (p:Person)-[r:REVIEWED]->(m:Movie)
WHERE r.rating >= 80 AND r.summary IS NOT NULL
RETURN p.name AS reviewer, m.title AS movie, r.rating AS rating, r.summary AS summary
ORDER BY rating DESC

MATCH (m:Movie)
RETURN min(m.released) AS earliest, max(m.released) AS latest, avg(m.released) AS mean

MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
RETURN p.name AS name, count(*) AS n
ORDER BY n DESC, name ASC
LIMIT 10

MATCH (d:Person)-[:DIRECTED]->(m:Movie)
WITH d, count(m) AS directed, collect(m.released) AS years
RETURN d.name, directed, reduce(total = 0, y IN years | total + y) / directed AS averageYear

MATCH (m:Movie {released: 1999})
RETURN m.title ORDER BY m.title

MATCH (p:Person)
RETURN p.name, date().year - p.born AS age
ORDER BY age DESC LIMIT 10

MATCH (m:Movie)-[:IN_GENRE]->(g:Genre)
WHERE g.name IN ['Drama', 'Thriller']
RETURN DISTINCT m.title

MATCH (a:Person)-[:ACTED_IN*1..2]-(other:Person)
WHERE a.name = 'Keanu Reeves' AND other <> a
RETURN DISTINCT other.name LIMIT 50

MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
WHERE any(role IN [(p)-[r:ACTED_IN]->(m) | r.roles] WHERE role IS NOT NULL)
RETURN p.name, m.title

CALL {
  MATCH (m:Movie) RETURN m ORDER BY m.released DESC LIMIT 5
}
RETURN m.title

MATCH (p:Person)
RETURN p.name, COUNT { (p)-[:ACTED_IN]->() } AS roles
ORDER BY roles DESC LIMIT 5

MATCH (m:Movie)
WHERE m.title IS NOT NULL
RETURN m { .title, .released, genres: [(m)-[:IN_GENRE]->(g) | g.name] } AS movie
LIMIT 5

MERGE (p:Person {name: $name})
ON CREATE SET p.born = $born
ON MATCH SET p.born = coalesce(p.born, $born)
RETURN p

MATCH (p:Person {name: 'Tom Hanks'}), (m:Movie {title: 'Cast Away'})
MERGE (p)-[r:ACTED_IN]->(m)
SET r.roles = ['Chuck Noland']
RETURN r

CREATE (m:Movie {title: $title, released: toInteger($year), tagline: trim($tagline)})
RETURN m

MATCH (m:Movie) WHERE m.released IS NULL DETACH DELETE m

MATCH (p:Person)-[r:REVIEWED]->(m:Movie)
WITH m, avg(r.rating) AS score
ORDER BY score DESC
LIMIT 5
MATCH (m)<-[:ACTED_IN]-(a:Person)
RETURN m.title, score, collect(a.name) AS cast

MATCH (m:Movie)
RETURN substring(m.title, 0, 10) + '...' AS short, split(m.tagline, ' ')[0] AS firstWord, toUpper(left(m.title, 3)) AS code

MATCH (p:Person)
WHERE p.name =~ 'J.*' OR p.name ENDS WITH 'son'
RETURN p.name

MATCH (m:Movie)<-[:ACTED_IN]-(p:Person)
RETURN m.title AS movie, count(p) AS actors, round(avg(p.born), 1) AS avgBorn
ORDER BY actors DESC

MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
WITH m.released / 10 * 10 AS decade, count(DISTINCT p) AS actors
RETURN decade, actors ORDER BY decade

MATCH (p:Person)
WITH p ORDER BY p.born LIMIT 1
RETURN p.name AS oldest

MATCH (n) RETURN labels(n) AS labels, count(*) AS total

MATCH ()-[r]->() RETURN type(r) AS type, count(r) AS total ORDER BY total DESC

MATCH (m:Movie)
RETURN m.title, size(m.tagline) AS taglineLength
ORDER BY taglineLength DESC LIMIT 3

MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
WHERE m.released = 2003
RETURN p.name, m.title, duration.between(date({year: m.released}), date()).years AS yearsAgo

MATCH (m:Movie)
WITH m, [w IN split(toLower(m.tagline), ' ') WHERE size(w) > 4] AS words
RETURN m.title, words

MATCH (p:Person)-[r:ACTED_IN]->(m:Movie)
UNWIND r.roles AS role
RETURN role, count(*) AS times ORDER BY times DESC LIMIT 10

MATCH (p:Person)
RETURN p.name, exists((p)-[:DIRECTED]->()) AS isDirector

MATCH (p:Persn)-[:ACTED_IN]->(m:Movie) RETURN p.name, m.title

MATCH (p:Person)-[:ACTS_IN]->(m:Movie) RETURN p.name, m.title

MATCH (m:Movie) WHERE m.year > 2000 RETURN m.title, m.year

MATCH (p:person) RETURN p.fullName

MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN x.name

MATCH (m:Movie)-[:ACTED_IN]->(p:Person) RETURN m.title, p.name

MATCH (p:Person)-[:REVIEWED]->(m:Movie) RETURN p.name, m.titel, m.relased

MATCH (g:Genre) RETURN g.title

MATCH (p:Person) RETURN p.name, cnt(p)

MATCH (p:Person) WHERE p.born > '1970' RETURN p.name

MATCH (p:Person RETURN p

MATCH (m:Movie) RETURN m.title ORDER m.released

MATCH (m:Movie) WHERE m.released = 1999 RETURN m.title,

MATCH (p:Person)-[:ACTED_IN]->(m:Movie) RETURN p.name, count(m) AS c ORDER BY c DESC LIMIT

MATCH (p:Person) WITH p.name AS name RETURN p.born

MATCH (a), (b) RETURN count(*)

MATCH (p:Person) WHERE toLower(p.name) = toLower($name) RETURN p

MATCH (m:Movie) RETURN m.title AS title UNION MATCH (p:Person) RETURN p.name AS title

MATCH (p:Person)-[:ACTED_IN]->(m:Movie)
WHERE m.title IN $titles AND p.born >= $from
WITH p, count(m) AS hits
WHERE hits > 1
RETURN p.name AS name, hits
ORDER BY hits DESC, name

MATCH (m:Movie)
OPTIONAL MATCH (m)<-[r:REVIEWED]-()
WITH m, count(r) AS reviews, avg(r.rating) AS rating
RETURN m.title, reviews, CASE WHEN reviews = 0 THEN null ELSE rating END AS rating
ORDER BY reviews DESC

MATCH (p:Person)-[:DIRECTED]->(m:Movie)
WHERE NOT EXISTS { MATCH (p)-[:ACTED_IN]->(m) }
RETURN p.name, m.title

MATCH (m:Movie)-[:IN_GENRE]->(g:Genre)
WITH g, count(m) AS cnt, collect(m.title) AS titles
RETURN g.name, cnt, head(titles) AS first, last(titles) AS final

MATCH (p:Person) WHERE p.name CONTAINS $q OR p.name STARTS WITH $q RETURN p.name LIMIT toInteger($limit)

MATCH (a:Person {name: 'Tom Hanks'})-[:ACTED_IN]->(m)<-[:ACTED_IN]-(coActor)-[:ACTED_IN]->(m2)<-[:ACTED_IN]-(cocoActor)
WHERE NOT (a)-[:ACTED_IN]->()<-[:ACTED_IN]-(cocoActor) AND a <> cocoActor
RETURN cocoActor.name AS recommended, count(*) AS strength ORDER BY strength DESC
