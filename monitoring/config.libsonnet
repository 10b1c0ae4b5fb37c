// What an operator may change when importing the mixin:
//   (import 'mixin.libsonnet') + { _config+:: { whosonSelector: 'job="ftp"' } }
{
  _config+:: {
    // The exporter's scrapes.
    whosonSelector: 'job="whoson"',
    // node_exporter's scrapes that serve whoson.prom (the textfile route).
    textfileSelector: 'job="node"',
    // The file the timer or the cron line writes, as node_exporter names it.
    textfileFile: '(.*/)?whoson\\\\.prom',

    // How long a target or a table may be down before it alerts.
    targetDownFor: '5m',
    tableDownFor: '5m',
    // How long a refused web configuration may stay refused.
    configReloadFor: '5m',
    // How old whoson.prom may grow, in seconds, and for how long.
    textfileStaleSeconds: 300,
    textfileStaleFor: '1m',
    // How long a site's hosts may send nothing, and how far back a site
    // is remembered.
    siteSilentFor: '5m',
    siteSilentWindow: '1d',

    // The label a site's agent adds (its external_labels): instance names
    // repeat from site to site, so a host is its site and its instance.
    // Series without it, as in a single Prometheus, fall under site "".
    siteLabel: 'site',
    // The labels that name a host in the recording rules and the
    // dashboard.
    hostLabels: '%s, instance' % self.siteLabel,
    // The window of the counters' rates.
    rateWindow: '5m',

    // Where the runbook is published; each alert links to its section.
    // By default the runbook shipped beside the rules, as a link relative
    // to the examples folder; a site that publishes it sets its address.
    runbookURL: 'monitoring/runbook.md',

    dashboardUID: 'whoson',
    dashboardTitle: 'whoson: who is online',
  },
}
