// A loadable shared object that exports no mexFunction.
extern "C" int notAGateway(int x) { return x + 1; }
