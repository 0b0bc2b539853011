-- The comparisons of libridgekit as SQL functions, and the three searches of
-- the identification engine over the record store's tables.
\echo Use "CREATE EXTENSION ridgekit" to load this file. \quit

-- A comparison costs a few microseconds (a template's about 130): told so,
-- the planner spreads a scan over parallel workers.

CREATE FUNCTION fp_score(code bytea, probe bytea) RETURNS integer
  AS 'MODULE_PATHNAME', 'fp_score'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 1000;
COMMENT ON FUNCTION fp_score(bytea, bytea) IS
  'score of a stored enrolled code against a primary code probe at level 1 (the scale of ridgekit match); NULL when the value is not 256 bytes';

CREATE FUNCTION fp_score(code bytea, probe bytea, level integer) RETURNS integer
  AS 'MODULE_PATHNAME', 'fp_score'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 1000;
COMMENT ON FUNCTION fp_score(bytea, bytea, integer) IS
  'score of a stored enrolled code against a primary code probe at a match level, as the engine ranks it; NULL when the value is not 256 bytes';

CREATE FUNCTION fp_result(code bytea, probe bytea, level integer) RETURNS integer
  AS 'MODULE_PATHNAME', 'fp_result'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 1000;
COMMENT ON FUNCTION fp_result(bytea, bytea, integer) IS
  'result of FP_CodeMatch for a stored enrolled code and a primary code probe: 0 accepted, -1 not, -22 damaged code; NULL when the value is not 256 bytes';

CREATE FUNCTION fp_match_support(internal) RETURNS internal
  AS 'MODULE_PATHNAME', 'fp_match_support'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;

CREATE FUNCTION fp_match(code bytea, probe bytea, level integer) RETURNS boolean
  AS 'MODULE_PATHNAME', 'fp_match'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 1000 SUPPORT fp_match_support;
COMMENT ON FUNCTION fp_match(bytea, bytea, integer) IS
  'true when FP_CodeMatch accepts a stored enrolled code for a primary code probe at a match level (0 to 8, 30, 40)';

CREATE FUNCTION fp_template_score(template bytea, probe bytea) RETURNS real
  AS 'MODULE_PATHNAME', 'fp_template_score'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 40000;
COMMENT ON FUNCTION fp_template_score(bytea, bytea) IS
  'template comparison score (false-match scale) of a stored finger minutiae record against a probe record; 0 for a damaged record';

CREATE FUNCTION fp_template_match(template bytea, probe bytea, level integer) RETURNS boolean
  AS 'MODULE_PATHNAME', 'fp_template_match'
  LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE COST 40000;
COMMENT ON FUNCTION fp_template_match(bytea, bytea, integer) IS
  'true when the template score reaches the threshold of a template match level (1 to 8)';

-- The top search's aggregate: fp_top(id, code, probe, level, k) compares
-- each row once and keeps the k rows ranking first (highest score, the
-- lower ID on equal scores) with their scores and results, as an integer
-- array: k, then score, id and result of each row in ranking order. It runs
-- on every parallel worker of a server and, through postgres_fdw, on each
-- shard; fp_top_union joins such rankings, fp_ranking_rows lists one.
CREATE FUNCTION fp_top_step(internal, integer, bytea, bytea, integer, integer) RETURNS internal
  AS 'MODULE_PATHNAME', 'fp_top_step' LANGUAGE C IMMUTABLE PARALLEL SAFE COST 1000;
CREATE FUNCTION fp_top_merge(internal, internal) RETURNS internal
  AS 'MODULE_PATHNAME', 'fp_top_merge' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION fp_top_final(internal) RETURNS integer[]
  AS 'MODULE_PATHNAME', 'fp_top_final' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE FUNCTION fp_top_serialize(internal) RETURNS bytea
  AS 'MODULE_PATHNAME', 'fp_top_serialize' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE FUNCTION fp_top_deserialize(bytea, internal) RETURNS internal
  AS 'MODULE_PATHNAME', 'fp_top_deserialize' LANGUAGE C IMMUTABLE STRICT PARALLEL SAFE;
CREATE AGGREGATE fp_top(id integer, code bytea, probe bytea, level integer, k integer) (
  SFUNC = fp_top_step, STYPE = internal, FINALFUNC = fp_top_final,
  COMBINEFUNC = fp_top_merge, SERIALFUNC = fp_top_serialize, DESERIALFUNC = fp_top_deserialize,
  PARALLEL = SAFE);
CREATE FUNCTION fp_top_union_step(internal, integer[]) RETURNS internal
  AS 'MODULE_PATHNAME', 'fp_top_union_step' LANGUAGE C IMMUTABLE PARALLEL SAFE;
CREATE AGGREGATE fp_top_union(integer[]) (
  SFUNC = fp_top_union_step, STYPE = internal, FINALFUNC = fp_top_final,
  COMBINEFUNC = fp_top_merge, SERIALFUNC = fp_top_serialize, DESERIALFUNC = fp_top_deserialize,
  PARALLEL = SAFE);
CREATE FUNCTION fp_ranking_rows(ranking integer[])
  RETURNS TABLE (id integer, score integer, result integer)
  LANGUAGE sql IMMUTABLE STRICT PARALLEL SAFE AS $$
  SELECT ranking[3 * i + 3], ranking[3 * i + 2], ranking[3 * i + 4]
  FROM generate_series(0, (array_length(ranking, 1) - 1) / 3 - 1) AS i ORDER BY i
$$;

-- The leaf tables of a table (itself when it is not partitioned), each put
-- into query at %s and the pieces joined by UNION ALL: an aggregate of each
-- foreign partition then runs on its shard, all shards at once.
CREATE FUNCTION fp_leaf_union(query text, tab text) RETURNS text
  LANGUAGE plpgsql STABLE STRICT AS $$
DECLARE
  rel regclass := to_regclass(tab);
  pieces text;
BEGIN
  IF rel IS NULL THEN
    RAISE EXCEPTION 'there is no table % to search', tab USING ERRCODE = 'undefined_table';
  END IF;
  SELECT string_agg('(' || format(query, relid) || ')', ' UNION ALL ' ORDER BY relid::text)
    INTO pieces FROM pg_partition_tree(rel) WHERE isleaf;
  IF pieces IS NULL THEN
    pieces := '(' || format(query, rel) || ')';
  END IF;
  RETURN pieces;
END $$;

-- The statement of a search, with the probe as $1, the level as $2 and the
-- number of records wanted as $3 (one of the fp_identify_* functions runs
-- it; EXPLAIN of it shows where its work is done). search is one of
--   first: the record with the lowest ID that the level accepts;
--   best:  the accepted record with the highest score (the lower ID on equal scores);
--   top:   the $3 records with the highest scores, accepted or not (result 0 accepted);
-- over table1 in ID order, and 'template first', 'template best' and
-- 'template top' the same over templates (ID, template) on the template
-- scale; 'count' counts the records of table1 and those with a code, each
-- shard its own. Values of finger that are not 256 bytes are no codes: never
-- compared. The filter of first and best runs on the parallel workers of a
-- server, or on the shards of a partitioned table1.
CREATE FUNCTION fp_search_sql(search text) RETURNS text
  LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
  CASE search
  WHEN 'first' THEN RETURN
    'SELECT f.id, @extschema@.fp_score(f.finger, $1, $2) AS score, 0 AS result FROM'
    || ' (SELECT id, finger FROM table1 WHERE @extschema@.fp_match(finger, $1, $2) OFFSET 0) AS f'
    || ' ORDER BY f.id LIMIT 1';
  WHEN 'best' THEN RETURN
    'SELECT a.id, a.score, 0 AS result FROM'
    || ' (SELECT m.id, @extschema@.fp_score(m.finger, $1, $2) AS score FROM'
    || ' (SELECT id, finger FROM table1 WHERE @extschema@.fp_match(finger, $1, $2) OFFSET 0) AS m) AS a'
    || ' ORDER BY a.score DESC, a.id LIMIT 1';
  WHEN 'top' THEN RETURN
    'SELECT r.id, r.score, r.result FROM (SELECT @extschema@.fp_top_union(t.top) AS ranking FROM ('
    || @extschema@.fp_leaf_union(
         'SELECT @extschema@.fp_top(id, finger, $1, $2, $3) AS top FROM %s', 'table1')
    || ') AS t) AS u, LATERAL @extschema@.fp_ranking_rows(u.ranking) AS r ORDER BY r.score DESC, r.id';
  WHEN 'count' THEN RETURN
    'SELECT coalesce(sum(c.n), 0)::bigint AS records, coalesce(sum(c.coded), 0)::bigint AS codes FROM ('
    || @extschema@.fp_leaf_union(
         'SELECT count(*) AS n, count(*) FILTER (WHERE octet_length(finger) = 256) AS coded FROM %s',
         'table1')
    || ') AS c';
  WHEN 'template first' THEN RETURN
    'SELECT f.id, @extschema@.fp_template_score(f.template, $1) AS score FROM'
    || ' (SELECT id, template FROM templates WHERE @extschema@.fp_template_match(template, $1, $2)'
    || ' OFFSET 0) AS f ORDER BY f.id LIMIT 1';
  WHEN 'template best' THEN RETURN
    'SELECT a.id, a.score FROM (SELECT m.id, @extschema@.fp_template_score(m.template, $1) AS score FROM'
    || ' (SELECT id, template FROM templates WHERE @extschema@.fp_template_match(template, $1, $2)'
    || ' OFFSET 0) AS m) AS a ORDER BY a.score DESC, a.id LIMIT 1';
  WHEN 'template top' THEN RETURN
    'SELECT t.id, @extschema@.fp_template_score(t.template, $1) AS score FROM templates AS t'
    || ' ORDER BY score DESC, t.id LIMIT $3';
  ELSE
    RAISE EXCEPTION 'no search is called %', search USING ERRCODE = 'invalid_parameter_value';
  END CASE;
END $$;

-- The records of table1, and those whose finger is a 256-byte code: what a
-- search compares.
CREATE FUNCTION fp_count_records() RETURNS TABLE (records bigint, codes bigint)
  LANGUAGE plpgsql STABLE AS $$
BEGIN
  RETURN QUERY EXECUTE @extschema@.fp_search_sql('count');
END $$;

CREATE FUNCTION fp_identify_first(probe bytea, level integer DEFAULT 1)
  RETURNS TABLE (id integer, score integer, result integer)
  LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
  RETURN QUERY EXECUTE @extschema@.fp_search_sql('first') USING probe, level, 1;
END $$;

CREATE FUNCTION fp_identify_best(probe bytea, level integer DEFAULT 1)
  RETURNS TABLE (id integer, score integer, result integer)
  LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
  RETURN QUERY EXECUTE @extschema@.fp_search_sql('best') USING probe, level, 1;
END $$;

CREATE FUNCTION fp_identify_top(probe bytea, k integer, level integer DEFAULT 1)
  RETURNS TABLE (id integer, score integer, result integer)
  LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
  IF k < 1 THEN
    RAISE EXCEPTION 'top wants at least one record, not %', k USING ERRCODE = 'invalid_parameter_value';
  END IF;
  RETURN QUERY EXECUTE @extschema@.fp_search_sql('top') USING probe, level, k;
END $$;

CREATE FUNCTION fp_identify_template_first(probe bytea, level integer DEFAULT 1)
  RETURNS TABLE (id integer, score real)
  LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
  RETURN QUERY EXECUTE @extschema@.fp_search_sql('template first') USING probe, level, 1;
END $$;

CREATE FUNCTION fp_identify_template_best(probe bytea, level integer DEFAULT 1)
  RETURNS TABLE (id integer, score real)
  LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
  RETURN QUERY EXECUTE @extschema@.fp_search_sql('template best') USING probe, level, 1;
END $$;

CREATE FUNCTION fp_identify_template_top(probe bytea, k integer)
  RETURNS TABLE (id integer, score real)
  LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
  IF k < 1 THEN
    RAISE EXCEPTION 'top wants at least one record, not %', k USING ERRCODE = 'invalid_parameter_value';
  END IF;
  RETURN QUERY EXECUTE @extschema@.fp_search_sql('template top') USING probe, 1, k;
END $$;
