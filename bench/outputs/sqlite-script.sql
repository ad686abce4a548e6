-- A fixed workload for bench/outputs-alike.sh: the parser, the planner, the
-- virtual machine, the B-tree, the pager with a rollback journal and WAL,
-- and the built-in functions, each through results that print the same on
-- every run (no random(), no current time).
PRAGMA page_size = 1024;
PRAGMA cache_size = 16;
PRAGMA foreign_keys = ON;
CREATE TABLE dept(id INTEGER PRIMARY KEY, name TEXT UNIQUE NOT NULL, budget REAL CHECK (budget >= 0));
CREATE TABLE emp(id INTEGER PRIMARY KEY, name TEXT NOT NULL COLLATE NOCASE, dept INTEGER REFERENCES dept(id) ON DELETE CASCADE, salary INTEGER, boss INTEGER, hired TEXT, note BLOB);
INSERT INTO dept VALUES (1, 'eng', 1000000.5), (2, 'ops', 250000), (3, 'sales', 0), (4, 'empty', NULL);
INSERT INTO emp VALUES
  (1, 'Ada', 1, 200, NULL, '2019-03-01', x'00ff'),
  (2, 'bob', 1, 150, 1, '2020-02-29', NULL),
  (3, 'Cy', 2, 120, 1, '2021-12-31', zeroblob(3)),
  (4, 'dee', 2, 120, 3, '2018-07-15', NULL),
  (5, 'Eve', 3, 90, 1, '2022-01-01', 'text'),
  (6, 'fay', 3, NULL, 5, '2023-06-30', 42),
  (7, 'Gus', NULL, 60, 6, '2024-02-29', 1.5);
INSERT INTO dept VALUES (5, 'eng', 1);
INSERT INTO dept VALUES (6, 'neg', -1);
INSERT INTO emp VALUES (8, 'Hal', 99, 10, NULL, NULL, NULL);
SELECT id, name, typeof(note), length(note), hex(note), quote(note) FROM emp ORDER BY id;
SELECT name FROM emp WHERE name = 'ADA' OR name LIKE 'b%' OR name GLOB 'C*' ORDER BY name;
SELECT d.name, count(e.id), sum(e.salary), avg(e.salary), min(e.salary), max(e.salary), total(e.salary)
  FROM dept d LEFT JOIN emp e ON e.dept = d.id GROUP BY d.id HAVING count(*) >= 1 ORDER BY 2 DESC, 1;
SELECT e.name, b.name FROM emp e JOIN emp b ON e.boss = b.id ORDER BY e.id;
SELECT name, salary, CASE WHEN salary IS NULL THEN 'none' WHEN salary >= 150 THEN 'high' WHEN salary > 100 THEN 'mid' ELSE 'low' END,
  coalesce(salary, -1), nullif(salary, 120), iif(salary > 100, 'y', 'n') FROM emp ORDER BY id;
SELECT name FROM emp WHERE salary > (SELECT avg(salary) FROM emp) AND dept IN (SELECT id FROM dept WHERE budget > 0)
  AND EXISTS (SELECT 1 FROM emp x WHERE x.boss = emp.id) ORDER BY 1;
SELECT DISTINCT salary FROM emp ORDER BY salary NULLS LAST LIMIT 3 OFFSET 1;
WITH RECURSIVE chain(id, name, depth, path) AS (
  SELECT id, name, 0, name FROM emp WHERE boss IS NULL
  UNION ALL SELECT e.id, e.name, c.depth + 1, c.path || '/' || e.name FROM emp e JOIN chain c ON e.boss = c.id)
SELECT depth, path FROM chain ORDER BY path;
WITH RECURSIVE fib(n, a, b) AS (SELECT 1, 0, 1 UNION ALL SELECT n + 1, b, a + b FROM fib WHERE n < 90)
SELECT n, a FROM fib WHERE n % 15 = 0 OR n > 88;
SELECT name, dept, salary, row_number() OVER w, rank() OVER w, dense_rank() OVER w,
  sum(salary) OVER (PARTITION BY dept ORDER BY id ROWS BETWEEN UNBOUNDED PRECEDING AND CURRENT ROW),
  lag(name) OVER (ORDER BY id), lead(name, 2, '-') OVER (ORDER BY id), ntile(3) OVER (ORDER BY id),
  first_value(name) OVER w, percent_rank() OVER w, cume_dist() OVER w
  FROM emp WINDOW w AS (PARTITION BY dept ORDER BY salary DESC) ORDER BY id;
SELECT substr('quillon', 2, 3), substr('quillon', -3), replace('a-b-c', '-', '+'), instr('hello', 'll'),
  upper('MiXeD'), lower('MiXeD'), trim('  x  '), ltrim('xxy', 'x'), rtrim('yxx', 'x'), length('héllo'),
  unicode('é'), char(72, 105), hex('abc'), printf('%5.2f|%-4d|%s|%x|%q', 3.14159, 42, 'str', 255, 'it''s'),
  format('%08.3e', 12345.678), 'a' || NULL || 'b', concat('a', NULL, 'b'), concat_ws('-', 1, 2, 3);
SELECT 7 / 2, 7 / 2.0, 7 % 3, -7 % 3, 7 / 0, 7.0 / 0, abs(-5), round(2.5), round(-2.5), round(1.23456, 3),
  9223372036854775807 + 1, -9223372036854775808 - 1, 0x7fffffffffffffff, 1e308 * 10, cast('12abc' AS INTEGER),
  cast('3.9' AS INTEGER), cast(3.9 AS INTEGER), cast(x'41' AS TEXT), cast(12 AS TEXT) || 'x', 1 = 1.0, '1' = 1,
  typeof(1), typeof(1.0), typeof('1'), typeof(x'01'), typeof(NULL), 5 BETWEEN 1 AND 10, NULL IS NULL, NULL = NULL;
SELECT max(1, 'a', x'00'), min(2, 1.5), sign(-3), sqrt(16), pow(2, 10), log10(1000), floor(-1.5), ceil(-1.5), pi() > 3.14;
SELECT date('2024-02-28', '+1 day'), date('2023-02-28', '+1 day'), datetime('2000-01-01 12:00:00', '+90 minutes', 'start of month'),
  julianday('2000-01-01'), strftime('%Y-%m-%d %H:%M:%S %j %w %W', '2021-12-31 23:59:59'), time('12:34:56', '-1 hour'),
  date('2024-01-31', '+1 month'), unixepoch('1970-01-02'), date(0, 'unixepoch'), timediff('2024-03-01', '2024-02-01');
SELECT json_object('a', 1, 'b', json_array(1, 2, 'x'), 'c', NULL), json_extract('{"a":{"b":[10,20,30]}}', '$.a.b[1]'),
  '{"k":"v"}' ->> '$.k', json_valid('{bad'), json_type('[1,2]'), json_array_length('[1,2,3]'), json_set('{"a":1}', '$.b', 2),
  json_remove('[1,2,3]', '$[1]'), json_patch('{"a":1,"b":2}', '{"b":null,"c":3}');
SELECT key, value, type FROM json_each('{"x":1,"y":[2,3],"z":{"w":true}}') ORDER BY key;
SELECT fullkey, atom FROM json_tree('{"x":1,"y":[2,3]}') WHERE atom IS NOT NULL ORDER BY fullkey;
SELECT json_group_array(name), json_group_object(name, salary) FROM emp WHERE dept = 1;
SELECT group_concat(name, ';') FROM (SELECT name FROM emp ORDER BY name DESC);
CREATE TABLE big(k INTEGER PRIMARY KEY, v TEXT, w INTEGER);
CREATE INDEX big_w ON big(w, v);
CREATE INDEX big_expr ON big(length(v)) WHERE w % 2 = 0;
BEGIN;
WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < 20000)
INSERT INTO big SELECT i, printf('v%06d-%s', (i * 7919) % 20011, substr('abcdefghij', 1 + i % 10)), (i * 31) % 997 FROM s;
COMMIT;
SELECT count(*), sum(w), min(v), max(v), sum(length(v)) FROM big;
SELECT w, count(*), min(k), max(k) FROM big WHERE w BETWEEN 10 AND 14 GROUP BY w ORDER BY w;
SELECT k, v FROM big WHERE v > 'v020000' ORDER BY v DESC LIMIT 5;
SELECT count(*) FROM big WHERE length(v) = 10 AND w % 2 = 0;
EXPLAIN QUERY PLAN SELECT * FROM big WHERE w = 5 ORDER BY v;
SELECT k FROM big WHERE k IN (1, 500, 19999, 20001) UNION SELECT 0 ORDER BY 1;
SELECT k FROM big WHERE k < 5 EXCEPT SELECT 2 INTERSECT SELECT k FROM big WHERE k < 10;
SELECT sum(a.w * b.w) FROM big a JOIN big b ON a.k = b.k + 1 WHERE a.k < 3000;
SAVEPOINT sp1;
DELETE FROM big WHERE k % 3 = 0;
SELECT count(*) FROM big;
ROLLBACK TO sp1;
RELEASE sp1;
SELECT count(*) FROM big;
BEGIN;
UPDATE big SET v = upper(v), w = w + 1000 WHERE k % 100 = 1;
SELECT count(*), sum(w) FROM big WHERE w >= 1000;
ROLLBACK;
SELECT count(*) FROM big WHERE w >= 1000;
CREATE VIEW payroll AS SELECT d.name AS dept, sum(e.salary) AS total FROM emp e JOIN dept d ON d.id = e.dept GROUP BY d.name;
SELECT * FROM payroll ORDER BY total DESC;
CREATE TABLE log(id INTEGER PRIMARY KEY AUTOINCREMENT, what TEXT);
CREATE TRIGGER emp_raise AFTER UPDATE OF salary ON emp WHEN new.salary > old.salary
BEGIN INSERT INTO log(what) VALUES (new.name || ': ' || old.salary || ' -> ' || new.salary); END;
CREATE TRIGGER emp_gone BEFORE DELETE ON emp BEGIN INSERT INTO log(what) VALUES ('gone ' || old.name); END;
UPDATE emp SET salary = salary + 10 WHERE dept = 1;
UPDATE emp SET salary = salary - 10 WHERE dept = 2;
DELETE FROM dept WHERE id = 3;
SELECT * FROM log ORDER BY id;
SELECT id, name, dept FROM emp ORDER BY id;
CREATE TABLE kv(k TEXT PRIMARY KEY, n INTEGER DEFAULT 0) WITHOUT ROWID;
INSERT INTO kv(k) VALUES ('a'), ('b');
INSERT INTO kv(k, n) VALUES ('a', 5), ('c', 1) ON CONFLICT(k) DO UPDATE SET n = kv.n + excluded.n RETURNING k, n;
INSERT INTO kv(k) VALUES ('b');
INSERT OR REPLACE INTO kv VALUES ('b', 9);
INSERT OR IGNORE INTO kv VALUES ('b', 10);
SELECT * FROM kv ORDER BY k;
CREATE TABLE strict_t(i INTEGER, t TEXT, g INTEGER GENERATED ALWAYS AS (i * 2) STORED, h TEXT AS (upper(t))) STRICT;
INSERT INTO strict_t(i, t) VALUES (1, 'x'), (2, 'y');
INSERT INTO strict_t(i, t) VALUES ('nope', 'z');
SELECT * FROM strict_t;
ALTER TABLE kv ADD COLUMN extra TEXT DEFAULT 'd';
ALTER TABLE kv RENAME COLUMN n TO count;
ALTER TABLE kv RENAME TO kv2;
SELECT * FROM kv2 ORDER BY k;
SELECT name, type FROM sqlite_schema WHERE name NOT LIKE 'sqlite_%' ORDER BY name;
ANALYZE;
SELECT tbl, idx, stat FROM sqlite_stat1 ORDER BY tbl, idx;
PRAGMA integrity_check;
PRAGMA foreign_key_check;
PRAGMA journal_mode = WAL;
BEGIN;
INSERT INTO big(k, v, w) SELECT k + 100000, v, w FROM big WHERE k <= 5000;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SELECT count(*), max(k) FROM big;
PRAGMA journal_mode = DELETE;
DROP INDEX big_expr;
DELETE FROM big WHERE k > 15000;
VACUUM;
PRAGMA page_count;
PRAGMA integrity_check;
CREATE VIRTUAL TABLE docs USING fts5(title, body);
INSERT INTO docs VALUES ('one', 'the quick brown fox'), ('two', 'jumps over the lazy dog'), ('three', 'quick quick dogs and foxes');
SELECT title, highlight(docs, 1, '[', ']') FROM docs WHERE docs MATCH 'quick OR dog*' ORDER BY rank, title;
SELECT title FROM docs WHERE docs MATCH 'body: "lazy dog"';
CREATE VIRTUAL TABLE boxes USING rtree(id, x0, x1, y0, y1);
INSERT INTO boxes VALUES (1, 0, 10, 0, 10), (2, 5, 15, 5, 15), (3, 20, 30, 20, 30);
SELECT id FROM boxes WHERE x1 >= 8 AND x0 <= 12 AND y1 >= 8 AND y0 <= 12 ORDER BY id;
ATTACH ':memory:' AS mem;
CREATE TABLE mem.t(x);
INSERT INTO mem.t SELECT k FROM main.big WHERE k < 4;
SELECT * FROM mem.t ORDER BY x;
SELECT sqlite_compileoption_used('ENABLE_FTS5');
SELECT * FROM no_such_table;
SELECT 1 +;
SELECT abs(-9223372036854775808);
