// whoson's monitoring mixin: the alerts, the recording rules and the
// Grafana dashboard, as monitoring mixins are laid out. scripts/mixin
// renders them into examples/.
(import 'config.libsonnet') +
(import 'alerts.libsonnet') +
(import 'rules.libsonnet') +
(import 'dashboard.libsonnet')
