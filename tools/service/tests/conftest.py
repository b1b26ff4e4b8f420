from service_process import certificate, start_service  # noqa: F401  (fixtures)
