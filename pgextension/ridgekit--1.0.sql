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

-- The leaf tables of a table (itself when it is not partitioned), each put
-- into query at %s and the pieces joined by UNION ALL. Each partition's
-- query stands alone, so that a foreign partition gets all of it (filter,
-- order and limit) and the foreign partitions are scanned at once.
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
-- scale. Values of finger that are not 256 bytes are no codes: never compared.
CREATE FUNCTION fp_search_sql(search text) RETURNS text
  LANGUAGE plpgsql STABLE STRICT AS $$
BEGIN
  CASE search
  WHEN 'first' THEN RETURN
    'SELECT f.id, @extschema@.fp_score(f.finger, $1, $2) AS score, 0 AS result FROM ('
    || @extschema@.fp_leaf_union(
         'SELECT id, finger FROM %s WHERE @extschema@.fp_match(finger, $1, $2) ORDER BY id LIMIT 1',
         'table1')
    || ') AS f ORDER BY f.id LIMIT 1';
  WHEN 'best' THEN RETURN
    'SELECT a.id, a.score, 0 AS result FROM (SELECT m.id, @extschema@.fp_score(m.finger, $1, $2) AS score FROM ('
    || @extschema@.fp_leaf_union(
         'SELECT id, finger FROM %s WHERE @extschema@.fp_match(finger, $1, $2)', 'table1')
    || ') AS m) AS a ORDER BY a.score DESC, a.id LIMIT 1';
  WHEN 'top' THEN RETURN
    'SELECT r.id, @extschema@.fp_score(r.finger, $1, $2) AS score,'
    || ' @extschema@.fp_result(r.finger, $1, $2) AS result FROM ('
    || @extschema@.fp_leaf_union(
         'SELECT id, finger FROM %s WHERE octet_length(finger) = 256'
         || ' ORDER BY @extschema@.fp_score(finger, $1, $2) DESC, id LIMIT $3', 'table1')
    || ') AS r ORDER BY score DESC, r.id LIMIT $3';
  WHEN 'template first' THEN RETURN
    'SELECT f.id, @extschema@.fp_template_score(f.template, $1) AS score FROM ('
    || @extschema@.fp_leaf_union(
         'SELECT id, template FROM %s WHERE @extschema@.fp_template_match(template, $1, $2)'
         || ' ORDER BY id LIMIT 1', 'templates')
    || ') AS f ORDER BY f.id LIMIT 1';
  WHEN 'template best' THEN RETURN
    'SELECT a.id, a.score FROM (SELECT m.id, @extschema@.fp_template_score(m.template, $1) AS score FROM ('
    || @extschema@.fp_leaf_union(
         'SELECT id, template FROM %s WHERE @extschema@.fp_template_match(template, $1, $2)',
         'templates')
    || ') AS m) AS a ORDER BY a.score DESC, a.id LIMIT 1';
  WHEN 'template top' THEN RETURN
    'SELECT r.id, @extschema@.fp_template_score(r.template, $1) AS score FROM ('
    || @extschema@.fp_leaf_union(
         'SELECT id, template FROM %s'
         || ' ORDER BY @extschema@.fp_template_score(template, $1) DESC, id LIMIT $3', 'templates')
    || ') AS r ORDER BY score DESC, r.id LIMIT $3';
  ELSE
    RAISE EXCEPTION 'no search is called %', search USING ERRCODE = 'invalid_parameter_value';
  END CASE;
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
