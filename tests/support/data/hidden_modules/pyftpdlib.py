# Put first on PYTHONPATH, this hides the installed pyftpdlib: the tests that
# need it must then fail under CI=true, naming it.
raise ImportError("pyftpdlib is hidden from this run")
