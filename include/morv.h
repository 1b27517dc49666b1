/*
 * morv: Fortran 77 parameter and message routines served by a Java host.
 *
 * The host's native glue calls morv_activ with the JNI environment, the
 * host's ParameterList and Msg objects and a status; the Fortran task then
 * calls the routines below; the glue ends with morv_deact. Everything
 * happens on one thread within one native call of the host.
 *
 * Fortran passing: every argument by reference; each CHARACTER argument has
 * a hidden length, by value, after the last ordinary argument. INTEGER and
 * LOGICAL are 32-bit, REAL a float, DOUBLE PRECISION a double.
 */
#ifndef MORV_H
#define MORV_H

#include <jni.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
#ifdef __GNUC__
#pragma GCC visibility push(default)
#endif

/* Status values; 0 is success. */
enum {
  STATUS_BRIDGE_ERROR = 0x08AA83FB,    /* a JNI lookup or call failed, or memory ran out */
  STATUS_TOO_MANY_VALUES = 0x08AA8373, /* the host holds more values than the caller allows */
  STATUS_NULL_VALUE = 0x08BE833B,      /* the parameter has the null value (!) */
  STATUS_ABORT_VALUE = 0x08BE8343      /* an abort (!!) was asked for */
};

typedef int32_t morv_length; /* hidden length of a CHARACTER argument */

/* Activation, called by the host glue. */
void morv_activ(JNIEnv* env, jobject host, jobject parameter_list, jobject message_object,
                int32_t* status);
void morv_deact(int32_t* status);

/* Activation state, zero at load. */
extern JNIEnv* parenv;
extern jobject plist;
extern jobject msg;
extern int32_t plistSize;
extern jclass ParameterList;
extern jclass Msg;
extern jclass Parameter;
extern jclass ParameterNullException;
extern jclass ParameterAbortException;
extern jmethodID get;
extern jmethodID out;

/* Lookup by name. */
void morv_findpar_(const char* name, int32_t* namecode, int32_t* status, morv_length name_length);

/* Queries and control. */
void morv_getname_(const int32_t* namecode, char* value, int32_t* status, morv_length value_length);
void morv_fetchc_(const int32_t* namecode, char* value, int32_t* status, morv_length value_length);
void morv_getkey_(const int32_t* namecode, char* keyword, int32_t* status,
                  morv_length keyword_length);
void morv_getloc_(const int32_t* namecode, int32_t* flag, void* unused, int32_t* status);
void morv_state_(const int32_t* namecode, int32_t* state, int32_t* status);
void morv_partype_(const int32_t* namecode, int32_t* type, int32_t* status);
void morv_curval_(const int32_t* namecode, char* value, int32_t* status, morv_length value_length);
void morv_parname_(const int32_t* namecode, char* name, int32_t* name_length, int32_t* status,
                   morv_length name_capacity);
void morv_index_(int32_t* namecode, int32_t* status);
void morv_cancl_(const int32_t* namecode, int32_t* status);
int32_t morv_gref_(const int32_t* namecode, char* reference, int32_t* reference_length,
                   morv_length reference_capacity);

/* Scalar get. */
void morv_get0c_(const int32_t* namecode, char* value, int32_t* status, morv_length value_length);
void morv_get0d_(const int32_t* namecode, double* value, int32_t* status);
void morv_get0i_(const int32_t* namecode, int32_t* value, int32_t* status);
void morv_get0l_(const int32_t* namecode, int32_t* value, int32_t* status);
void morv_get0r_(const int32_t* namecode, float* value, int32_t* status);

/* Scalar put and dynamic default. */
void morv_put0c_(const int32_t* namecode, const char* value, int32_t* status,
                 morv_length value_length);
void morv_put0d_(const int32_t* namecode, const double* value, int32_t* status);
void morv_put0i_(const int32_t* namecode, const int32_t* value, int32_t* status);
void morv_put0l_(const int32_t* namecode, const int32_t* value, int32_t* status);
void morv_put0r_(const int32_t* namecode, const float* value, int32_t* status);
void morv_def0c_(const int32_t* namecode, const char* value, int32_t* status,
                 morv_length value_length);
void morv_def0d_(const int32_t* namecode, const double* value, int32_t* status);
void morv_def0i_(const int32_t* namecode, const int32_t* value, int32_t* status);
void morv_def0l_(const int32_t* namecode, const int32_t* value, int32_t* status);
void morv_def0r_(const int32_t* namecode, const float* value, int32_t* status);

/* Array get: at most *maximum values; *count receives the host's number of values. */
void morv_get1c_(const int32_t* namecode, const int32_t* maximum, char* values, int32_t* count,
                 int32_t* status, morv_length element_length);
void morv_get1d_(const int32_t* namecode, const int32_t* maximum, double* values, int32_t* count,
                 int32_t* status);
void morv_get1i_(const int32_t* namecode, const int32_t* maximum, int32_t* values, int32_t* count,
                 int32_t* status);
void morv_get1l_(const int32_t* namecode, const int32_t* maximum, int32_t* values, int32_t* count,
                 int32_t* status);
void morv_get1r_(const int32_t* namecode, const int32_t* maximum, float* values, int32_t* count,
                 int32_t* status);
void morv_getvc_(const int32_t* namecode, const int32_t* maximum, char* values, int32_t* count,
                 int32_t* status, morv_length element_length);
void morv_getvd_(const int32_t* namecode, const int32_t* maximum, double* values, int32_t* count,
                 int32_t* status);
void morv_getvi_(const int32_t* namecode, const int32_t* maximum, int32_t* values, int32_t* count,
                 int32_t* status);
void morv_getvl_(const int32_t* namecode, const int32_t* maximum, int32_t* values, int32_t* count,
                 int32_t* status);
void morv_getvr_(const int32_t* namecode, const int32_t* maximum, float* values, int32_t* count,
                 int32_t* status);

/* Array put: the first *count values. */
void morv_put1c_(const int32_t* namecode, const int32_t* count, const char* values,
                 int32_t* status, morv_length element_length);
void morv_put1d_(const int32_t* namecode, const int32_t* count, const double* values,
                 int32_t* status);
void morv_put1i_(const int32_t* namecode, const int32_t* count, const int32_t* values,
                 int32_t* status);
void morv_put1l_(const int32_t* namecode, const int32_t* count, const int32_t* values,
                 int32_t* status);
void morv_put1r_(const int32_t* namecode, const int32_t* count, const float* values,
                 int32_t* status);

/* Message output. */
void morv_write_(const char* line, int32_t* status, morv_length line_length);
void morv_wrerr_(const char* line, int32_t* status, morv_length line_length);
void morv_wrmsg_(const char* line, int32_t* status, morv_length line_length);

/* Routines without effect: they accept any arguments and touch none. */
#ifdef __cplusplus
#define MORV_ANY_ARGUMENTS ...
#else
#define MORV_ANY_ARGUMENTS
#endif
#define MORV_INERT_ROUTINES(X)                                                              \
  X(morv_getnc_) X(morv_getnd_) X(morv_getni_) X(morv_getnl_) X(morv_getnr_)                \
  X(morv_def1c_) X(morv_def1d_) X(morv_def1i_) X(morv_def1l_) X(morv_def1r_)                \
  X(morv_defnc_) X(morv_defnd_) X(morv_defni_) X(morv_defnl_) X(morv_defnr_)                \
  X(morv_maxc_) X(morv_maxd_) X(morv_maxi_) X(morv_maxl_) X(morv_maxr_)                     \
  X(morv_minc_) X(morv_mind_) X(morv_mini_) X(morv_minl_) X(morv_minr_)                     \
  X(morv_putnc_) X(morv_putnd_) X(morv_putni_) X(morv_putnl_) X(morv_putnr_)                \
  X(morv_putvc_) X(morv_putvd_) X(morv_putvi_) X(morv_putvl_) X(morv_putvr_)                \
  X(morv_sync_) X(morv_promt_) X(morv_putloc_) X(morv_putfloc_) X(morv_unset_)              \
  X(morv_admus_) X(morv_putname_) X(morv_updat_) X(morv_datdef_) X(morv_exist_)             \
  X(morv_creat_) X(morv_assoc_) X(morv_init_) X(task_get_name_)
#define MORV_DECLARE_INERT(name) void name(MORV_ANY_ARGUMENTS);
MORV_INERT_ROUTINES(MORV_DECLARE_INERT)
#undef MORV_DECLARE_INERT

#ifdef __GNUC__
#pragma GCC visibility pop
#endif
#ifdef __cplusplus
}
#endif

#endif /* MORV_H */
