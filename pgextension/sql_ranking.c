/*
 * The aggregate behind the top search: fp_top(id, code, probe, level, k)
 * compares each row's code with the probe once and keeps the k rows that
 * rank first (highest score, the lower ID on equal scores), each with its
 * score and FP_CodeMatch's result. As an aggregate it runs where the rows
 * are: on every parallel worker of a server (fp_top_merge joins their
 * rankings) and, through postgres_fdw, on each shard, which sends back its
 * ranking alone.
 *
 * The state is an integer array: k, then (score, id, result) for each row
 * kept, in ranking order.
 */
#include "postgres.h"

#include "catalog/pg_type.h"
#include "fmgr.h"
#include "utils/array.h"
#include "utils/lsyscache.h"

#include "row_compare.h"
#include "sql_functions.h"

#define RANKING_MAX 100000 /* rows a ranking keeps at most */

typedef struct Ranked {
  int32 score;
  int32 id;
  int32 result;
} Ranked;

/* a ranks before b */
static bool RanksBefore(const Ranked *a, const Ranked *b) {
  return a->score > b->score || (a->score == b->score && a->id < b->id);
}

/* A ranking held in the aggregate's memory while rows arrive. */
typedef struct Ranking {
  int32 k;
  int32 count;
  Ranked rows[FLEXIBLE_ARRAY_MEMBER];
} Ranking;

static Ranking *NewRanking(MemoryContext context, int32 k) {
  if (k < 1 || k > RANKING_MAX)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE),
                    errmsg("a ranking takes 1 to %d records, not %d", RANKING_MAX, k)));
  Ranking *ranking = MemoryContextAllocZero(context, offsetof(Ranking, rows) + sizeof(Ranked) * k);
  ranking->k = k;
  return ranking;
}

/* Puts row into its place; a row ranking after the k kept is dropped. */
static void Keep(Ranking *ranking, const Ranked *row) {
  int32 at = ranking->count;
  if (at == ranking->k) {
    if (!RanksBefore(row, &ranking->rows[at - 1])) return;
    --at;
  } else {
    ++ranking->count;
  }
  while (at > 0 && RanksBefore(row, &ranking->rows[at - 1])) {
    ranking->rows[at] = ranking->rows[at - 1];
    --at;
  }
  ranking->rows[at] = *row;
}

static ArrayType *RankingArray(const Ranking *ranking) {
  const int32 n = 1 + 3 * ranking->count;
  Datum *items = palloc(sizeof(Datum) * n);
  items[0] = Int32GetDatum(ranking->k);
  for (int32 i = 0; i < ranking->count; ++i) {
    items[1 + 3 * i] = Int32GetDatum(ranking->rows[i].score);
    items[2 + 3 * i] = Int32GetDatum(ranking->rows[i].id);
    items[3 + 3 * i] = Int32GetDatum(ranking->rows[i].result);
  }
  return construct_array(items, n, INT4OID, sizeof(int32), true, TYPALIGN_INT);
}

/* A state array read back; damaged arrays are refused, not trusted. */
static Ranking *RankingOf(MemoryContext context, ArrayType *array) {
  if (ARR_NDIM(array) != 1 || ARR_HASNULL(array) || ARR_ELEMTYPE(array) != INT4OID)
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("not a ranking")));
  const int32 n = ARR_DIMS(array)[0];
  const int32 *items = (const int32 *)ARR_DATA_PTR(array);
  if (n < 1 || (n - 1) % 3 != 0 || (n - 1) / 3 > items[0])
    ereport(ERROR, (errcode(ERRCODE_INVALID_PARAMETER_VALUE), errmsg("not a ranking")));
  Ranking *ranking = NewRanking(context, items[0]);
  for (int32 i = 0; i < (n - 1) / 3; ++i) {
    const Ranked row = {items[1 + 3 * i], items[2 + 3 * i], items[3 + 3 * i]};
    Keep(ranking, &row);
  }
  return ranking;
}

static MemoryContext AggregateContext(FunctionCallInfo fcinfo) {
  MemoryContext context = NULL;
  if (!AggCheckCallContext(fcinfo, &context))
    ereport(ERROR, (errcode(ERRCODE_FEATURE_NOT_SUPPORTED),
                    errmsg("fp_top's steps run inside the aggregate only")));
  return context;
}

/* fp_top_step(state internal, id integer, code bytea, probe bytea, level
 * integer, k integer): one row compared and kept when it ranks. */
PG_FUNCTION_INFO_V1(fp_top_step);
Datum fp_top_step(PG_FUNCTION_ARGS) {
  MemoryContext context = AggregateContext(fcinfo);
  Ranking *ranking = PG_ARGISNULL(0) ? NULL : (Ranking *)PG_GETARG_POINTER(0);
  if (PG_ARGISNULL(1) || PG_ARGISNULL(2) || PG_ARGISNULL(3) || PG_ARGISNULL(4) || PG_ARGISNULL(5))
    PG_RETURN_POINTER(ranking);
  if (ranking == NULL) ranking = NewRanking(context, PG_GETARG_INT32(5));
  RkCodeComparison comparison;
  if (RkCompareSqlRow(fcinfo, 2, 3, PG_GETARG_INT32(4), &comparison)) {
    const Ranked row = {RkRankingScore(&comparison), PG_GETARG_INT32(1), comparison.result};
    Keep(ranking, &row);
  }
  PG_RETURN_POINTER(ranking);
}

/* fp_top_merge(internal, internal): two workers' rankings as one. */
PG_FUNCTION_INFO_V1(fp_top_merge);
Datum fp_top_merge(PG_FUNCTION_ARGS) {
  AggregateContext(fcinfo);
  Ranking *into = PG_ARGISNULL(0) ? NULL : (Ranking *)PG_GETARG_POINTER(0);
  Ranking *from = PG_ARGISNULL(1) ? NULL : (Ranking *)PG_GETARG_POINTER(1);
  if (from == NULL) PG_RETURN_POINTER(into);
  if (into == NULL) {
    into = NewRanking(AggregateContext(fcinfo), from->k);
  }
  for (int32 i = 0; i < from->count; ++i) Keep(into, &from->rows[i]);
  PG_RETURN_POINTER(into);
}

/* fp_top_final(internal) -> integer[]: the ranking as the state array. */
PG_FUNCTION_INFO_V1(fp_top_final);
Datum fp_top_final(PG_FUNCTION_ARGS) {
  AggregateContext(fcinfo);
  if (PG_ARGISNULL(0)) PG_RETURN_NULL();
  PG_RETURN_ARRAYTYPE_P(RankingArray((Ranking *)PG_GETARG_POINTER(0)));
}

/* fp_top_serialize(internal) -> bytea and fp_top_deserialize(bytea,
 * internal) -> internal: a worker's ranking sent to the leader. */
PG_FUNCTION_INFO_V1(fp_top_serialize);
Datum fp_top_serialize(PG_FUNCTION_ARGS) {
  AggregateContext(fcinfo);
  const Ranking *ranking = (const Ranking *)PG_GETARG_POINTER(0);
  const Size size = offsetof(Ranking, rows) + sizeof(Ranked) * ranking->count;
  bytea *bytes = palloc(VARHDRSZ + size);
  SET_VARSIZE(bytes, VARHDRSZ + size);
  memcpy(VARDATA(bytes), ranking, size);
  PG_RETURN_BYTEA_P(bytes);
}

PG_FUNCTION_INFO_V1(fp_top_deserialize);
Datum fp_top_deserialize(PG_FUNCTION_ARGS) {
  MemoryContext context = AggregateContext(fcinfo);
  bytea *bytes = PG_GETARG_BYTEA_PP(0);
  const Size size = VARSIZE_ANY_EXHDR(bytes);
  Ranking header;
  if (size < offsetof(Ranking, rows)) ereport(ERROR, (errmsg("not a ranking")));
  memcpy(&header, VARDATA_ANY(bytes), offsetof(Ranking, rows));
  if (header.count < 0 || header.count > header.k ||
      size != offsetof(Ranking, rows) + sizeof(Ranked) * header.count)
    ereport(ERROR, (errmsg("not a ranking")));
  Ranking *ranking = NewRanking(context, header.k);
  memcpy(ranking, VARDATA_ANY(bytes), size);
  PG_RETURN_POINTER(ranking);
}

/* fp_top_union(integer[]) aggregate steps: rankings of several tables
 * (the shards' answers) as one, over integer arrays. */
PG_FUNCTION_INFO_V1(fp_top_union_step);
Datum fp_top_union_step(PG_FUNCTION_ARGS) {
  MemoryContext context = AggregateContext(fcinfo);
  Ranking *into = PG_ARGISNULL(0) ? NULL : (Ranking *)PG_GETARG_POINTER(0);
  if (PG_ARGISNULL(1)) PG_RETURN_POINTER(into);
  Ranking *from = RankingOf(CurrentMemoryContext, PG_GETARG_ARRAYTYPE_P(1));
  if (into == NULL) into = NewRanking(context, from->k);
  for (int32 i = 0; i < from->count; ++i) Keep(into, &from->rows[i]);
  PG_RETURN_POINTER(into);
}
