// A stand-in libmapi32.so without MAPISendMail, for Pigeonet's "entry point missing" path.
extern "C" __attribute__((visibility("default"))) unsigned MAPILogon() {
    return 2;
}
