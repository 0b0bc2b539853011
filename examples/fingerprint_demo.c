/*
 * fingerprint_demo: captures a finger from "input.bmp" in the working
 * directory, extracts its primary code, enrolls it and matches a second
 * capture against the enrolled code.
 *
 *   fingerprint_demo [PROBE.bmp]
 *
 * With PROBE.bmp the second capture is made from that image (it is copied over
 * "input.bmp", as a person would put another finger on the reader); without
 * it the same finger is captured again. Exit status 0 on a match, 1 when the
 * probe does not match, 2 when a step fails.
 */
#include <ridgekit.h>
#include <stdio.h>
#include <string.h>

/* Polls the reader until a finger lying still is captured. */
static int capture(int32_t handle) {
  for (int call = 1; call <= 12; ++call) {
    int32_t result = FP_CatchFinger(handle);
    if (result == 0) {
      printf("captured on call %d\n", call);
      return 0;
    }
    if (result == FP_NO_FINGER) {
      printf("no finger on the reader\n");
      return -1;
    }
    printf("capture in progress, quality word 0x%04x\n", (unsigned)result & 0xFFFFu);
  }
  return -1;
}

static int extract(int32_t handle, uint8_t code[FP_CODE_SIZE]) {
  if (capture(handle) != 0) return -1;
  int32_t result = FP_GetPrimaryCode(code);
  printf("primary code: result %d, %s\n", (int)result, result == 0 ? "ok" : "failed");
  return result;
}

static int copy_file(const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  if (!in) return -1;
  FILE* out = fopen(to, "wb");
  if (!out) {
    fclose(in);
    return -1;
  }
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, in)) > 0) fwrite(chunk, 1, n, out);
  fclose(in);
  return fclose(out) == 0 ? 0 : -1;
}

int main(int argc, char** argv) {
  uint8_t primary[FP_CODE_SIZE], enrolled[FP_CODE_SIZE], probe[FP_CODE_SIZE];
  int status = 2;
  int32_t capture_handle = FP_OpenCapture();
  int32_t enroll_handle = FP_OpenEnroll(0);
  if (!capture_handle || !enroll_handle) {
    printf("cannot open a capture or an enrollment\n");
    goto done;
  }

  if (extract(capture_handle, primary) != 0) goto done;
  int32_t grade = FP_NEED_MORE_SAMPLES;
  for (int i = 0; i < 3; ++i) grade = FP_Enroll(enroll_handle, primary, enrolled);
  if (grade < FP_GRADE_A || grade > FP_GRADE_E) {
    printf("enrollment failed: %d\n", (int)grade);
    goto done;
  }
  printf("enrolled with grade %c\n", (char)grade);

  if (argc > 1 && copy_file(argv[1], "input.bmp") != 0) {
    printf("cannot put %s on the reader\n", argv[1]);
    goto done;
  }
  if (extract(capture_handle, probe) != 0) goto done;
  int32_t score = 0;
  int32_t result = FP_CodeMatch(probe, enrolled, 1, &score);
  printf("match: result %d, score %d: %s\n", (int)result, (int)score,
         result == 0 ? "the finger matches" : "no match");
  status = result == 0 ? 0 : 1;

done:
  if (enroll_handle) FP_CloseEnroll(enroll_handle);
  if (capture_handle) FP_CloseCapture(capture_handle);
  return status;
}
