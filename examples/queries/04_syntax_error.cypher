// A syntax error: the closing parenthesis is missing
MATCH (p:Person {name: 'Keanu Reeves'}
RETURN p.born
