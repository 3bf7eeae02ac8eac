// The version string the host asks a MEX file for.
extern "C" __attribute__((visibility("default"))) const char* mexVersion(void) {
  return "MATLAB R14 native";
}
